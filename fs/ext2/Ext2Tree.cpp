/*
 * Treats the parser's records as a tree linked by firstChild and nextSibling keys, where a key of
 * 0 or less ends the chain, and shows only named folders and regular files. FillChildren fills a
 * tree control one folder at a time, using a marker child so that folders not yet filled can still
 * expand. CountFiles, DumpFolder and SearchNames share one stack-based depth-first walk that
 * passes a per-folder context down: a path on disk for saving, a display path for searching. The
 * stop flag, when given, is checked before each step of that walk.
 */
#include "fs/ext2/Ext2Tree.h"

#include <system_error>

#include "controls/IconLookup.h"
#include "core/OutputFiles.h"
#include "core/Reporter.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick::ext2tree {

namespace {
// The text of the marker that gives a folder not yet filled its expand button.
constexpr const char* kLazyMarker = "..DUMY..";

bool Stopped(const std::atomic<bool>* stop) {
    return stop && stop->load();
}

// Folders and regular files are listed; links, devices, pipes and sockets
// have no data to recover and are left out.
bool Listed(const Ext2Entry& e) {
    return !e.name.empty() && (ext2Class::IsFolder(e) || ext2Class::IsFile(e));
}

const Ext2Entry* FirstChild(const ext2Class& parser, const Ext2Entry& e) {
    return e.firstChild > 0 ? parser.FindEntry(e.firstChild) : nullptr;
}
const Ext2Entry* NextSibling(const ext2Class& parser, const Ext2Entry& e) {
    return e.nextSibling > 0 ? parser.FindEntry(e.nextSibling) : nullptr;
}

// Visits the subtree below `folder` depth first, children in order. `enter`
// is called for each record with its parent's context and returns the
// context for its children (folders only).
template <typename Context, typename Visit>
void Walk(const ext2Class& parser, const Ext2Entry& folder, Context rootContext, Visit visit,
          const std::atomic<bool>* stop) {
    struct Frame {
        const Ext2Entry* next;
        Context context;
    };
    std::vector<Frame> stack;
    stack.push_back({FirstChild(parser, folder), std::move(rootContext)});
    while (!stack.empty()) {
        if (Stopped(stop)) return;
        Frame& top = stack.back();
        const Ext2Entry* c = top.next;
        if (!c) {
            stack.pop_back();
            continue;
        }
        // The frame moves on to the next sibling before descending, so the walk resumes there once
        // the child's frame is popped.
        top.next = NextSibling(parser, *c);
        // Copied before any push_back, which can move the stack and leave `top` dangling.
        Context context = top.context;
        if (!Listed(*c)) continue;
        if (ext2Class::IsFolder(*c)) {
            // The folder's visit returns the context its own children receive.
            Context inner = visit(*c, context);
            stack.push_back({FirstChild(parser, *c), std::move(inner)});
        } else {
            visit(*c, context);
        }
    }
}
}  // namespace

std::vector<const Ext2Entry*> Children(const ext2Class& parser, const Ext2Entry& folder) {
    std::vector<const Ext2Entry*> out;
    for (const Ext2Entry* c = FirstChild(parser, folder); c; c = NextSibling(parser, *c))
        if (Listed(*c)) out.push_back(c);
    return out;
}

// The int context is unused; the count takes no stop flag and always runs the whole subtree.
std::uint64_t CountFiles(const ext2Class& parser, const Ext2Entry& folder) {
    std::uint64_t count = 0;
    Walk(
        parser, folder, 0,
        [&](const Ext2Entry& e, int) {
            if (ext2Class::IsFile(e)) ++count;
            return 0;
        },
        nullptr);
    return count;
}

void FillChildren(const ext2Class& parser, TreeCtrl& tree, IconLookup* icons, TreeItem item) {
    const Ext2Entry* folder = parser.FindEntry(tree.GetItemData(item));
    if (!folder || !ext2Class::IsFolder(*folder)) return;
    TreeItem first = tree.GetChildItem(item);
    // On the first expansion the marker is removed; if real children remain, the folder was filled
    // before.
    if (first != kNoItem && tree.GetItemText(first) == kLazyMarker) {
        tree.DeleteItem(first);
        first = tree.GetChildItem(item);
    }
    if (first != kNoItem) return;  // filled before
    int folderIcon = icons ? icons->GetFolderIconIndex() : 0;
    for (const Ext2Entry* c : Children(parser, *folder)) {
        std::string text = Ext2NameToUtf8(c->name);
        bool isFolder = ext2Class::IsFolder(*c);
        int icon = isFolder ? folderIcon : (icons ? icons->GetFileIconIndex(text) : 0);
        TreeItem child = tree.InsertItem(text, icon, icon, item);
        tree.SetItemData(child, c->entryKey);
        // The marker goes under any folder with a child record, listed or not, so such a folder
        // may expand to nothing.
        if (isFolder && c->firstChild > 0) tree.InsertItem(kLazyMarker, 1, 1, child);
    }
}

DumpResult DumpFolder(ext2Class& parser, const Ext2Entry& folder,
                      const std::filesystem::path& outputFolder, Reporter& reporter,
                      const std::atomic<bool>* stop) {
    DumpResult result;
    Walk(
        parser, folder, outputFolder,
        [&](const Ext2Entry& e, const std::filesystem::path& into) {
            if (ext2Class::IsFolder(e)) {
                if (e.name.empty()) return into;
                std::filesystem::path sub = SafeChild(into, Ext2NameToUtf8(e.name));
                std::error_code ec;
                // The error code keeps an existing or uncreatable directory from throwing; the
                // files inside are still tried.
                std::filesystem::create_directory(sub, ec);
                return sub;
            }
            // Progress is set to the number of files begun before this one.
            reporter.SetProgressPos(static_cast<std::int64_t>(result.files));
            ++result.files;
            std::string name = Ext2NameToUtf8(e.name);
            reporter.SetStatus("saving File  " + into.string() + "/" + name);
            if (!parser.SaveEntry(SafeChild(into, name), e)) ++result.failed;
            return into;
        },
        stop);
    return result;
}

void SearchNames(const ext2Class& parser, const Ext2Entry& folder, const std::string& basePath,
                 const std::regex& pattern,
                 const std::function<void(const std::string&, const Ext2Entry&)>& found,
                 const std::atomic<bool>* stop) {
    Walk(
        parser, folder, basePath,
        [&](const Ext2Entry& e, const std::string& path) {
            std::string name = Ext2NameToUtf8(e.name);
            // Paths are joined with a backslash. Folders extend the path too, but only files are
            // matched, anywhere in their name.
            std::string full = path + "\\" + name;
            if (ext2Class::IsFile(e) && std::regex_search(name, pattern)) found(full, e);
            return full;
        },
        stop);
}

}  // namespace tarnwick::ext2tree
