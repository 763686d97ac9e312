// Check tree costs against tree size and depth: ticking one file should cost
// the same in any tree of the same depth, ticking the top item the same per
// item in any tree, and deleting a file the same as ticking it.
//
// Usage: bench_checktree [folders] [files per folder]   (default 1000 x 1000)
//
// Columns: insert ns per item while building; resident bytes per item
// (largest tree only); ticking a random file, the same file again, deleting
// and reinserting a random file (ns per operation); ticking the top item (ns
// per item in the tree, and ms per tick).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "controls/CheckTreeCtrl.h"

using namespace tarnwick;

namespace {

using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

struct Built {
    TreeItem top = kNoItem;
    std::vector<TreeItem> folders;
    std::vector<TreeItem> files;
    double insertNs = 0;
};

// ROOT, then `folders` folders of `files` files each.
Built Build(CCheckTreeCtrl& tree, int folders, int files) {
    Built b;
    const auto start = Clock::now();
    b.top = tree.InsertItem("ROOT", 1, 1, kTreeRoot);
    char name[32];
    for (int f = 0; f < folders; ++f) {
        std::snprintf(name, sizeof name, "FOLDER%04d", f);
        const TreeItem folder = tree.InsertItem(name, 1, 1, b.top);
        b.folders.push_back(folder);
        for (int i = 0; i < files; ++i) {
            std::snprintf(name, sizeof name, "file%05d.dat", i);
            b.files.push_back(tree.InsertItem(name, 2, 2, folder));
        }
    }
    b.insertNs = Nanoseconds(start) / static_cast<double>(tree.GetCount());
    return b;
}

// Ticks and clears random files; nanoseconds per SetCheck.
double TickFiles(CCheckTreeCtrl& tree, const std::vector<TreeItem>& files, int rounds) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, files.size() - 1);
    std::vector<TreeItem> order(static_cast<std::size_t>(rounds));
    for (auto& item : order) item = files[pick(random)];
    const auto start = Clock::now();
    for (TreeItem item : order) {
        tree.SetCheck(item, true);
        tree.SetCheck(item, false);
    }
    return Nanoseconds(start) / (2.0 * rounds);
}

// Ticks and clears one file again and again: the walk's own cost, without
// the cache misses of a random file in a big tree.
double TickOneFile(CCheckTreeCtrl& tree, TreeItem file, int rounds) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        tree.SetCheck(file, true);
        tree.SetCheck(file, false);
    }
    return Nanoseconds(start) / (2.0 * rounds);
}

// Ticks and clears the top item; nanoseconds per item touched.
double TickTop(CCheckTreeCtrl& tree, TreeItem top, int rounds) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        tree.SetCheck(top, true);
        tree.SetCheck(top, false);
    }
    return Nanoseconds(start) / (2.0 * rounds * static_cast<double>(tree.GetCount()));
}

// Deletes a random file and inserts it again; nanoseconds per pair.
double DeleteAndInsertFiles(CCheckTreeCtrl& tree, Built& b, int rounds) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, b.files.size() - 1);
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const std::size_t i = pick(random);
        const TreeItem parent = tree.GetParentItem(b.files[i]);
        tree.DeleteItem(b.files[i]);
        b.files[i] = tree.InsertItem("again.dat", 2, 2, parent);
    }
    return Nanoseconds(start) / rounds;
}

// A chain `depth` items deep; nanoseconds per tick of its last item.
double TickChainEnd(int depth, int rounds) {
    CCheckTreeCtrl tree;
    tree.SetSmartCheck(true);
    TreeItem item = kTreeRoot;
    for (int d = 0; d < depth; ++d) item = tree.InsertItem("d", 1, 1, item);
    // A sibling beside every level would keep ancestors from completing;
    // without one, every ancestor flips, which is the dearest case.
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        tree.SetCheck(item, true);
        tree.SetCheck(item, false);
    }
    return Nanoseconds(start) / (2.0 * rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 1000;

    std::printf("check tree: %d folders x %d files\n\n", folders, files);
    std::printf("%10s %10s %11s %10s %10s %10s %13s %9s\n", "items", "insert ns", "RSS B/item",
                "file ns", "same ns", "del+ins ns", "root ns/item", "root ms");
    // The full tree, then smaller ones of the same shape: the per-operation
    // figures should stay flat across a hundredfold change in item count.
    // (Memory is measured on the first, before freed memory is reused.)
    bool first = true;
    for (int scale : {1, 10, 100}) {
        const int f = folders / scale > 0 ? folders / scale : 1;
        const long before = ResidentKiB();
        CCheckTreeCtrl tree;
        tree.Initialise();
        tree.SetSmartCheck(true);
        Built b = Build(tree, f, files);
        const long after = ResidentKiB();
        const double items = static_cast<double>(tree.GetCount());
        const double tickFile = TickFiles(tree, b.files, 200000);
        const double tickSame = TickOneFile(tree, b.files[b.files.size() / 2], 200000);
        const double rootPerItem = TickTop(tree, b.top, 5 * scale);
        // Last: reinserted files take freed slots out of display order.
        const double deleteFile = DeleteAndInsertFiles(tree, b, 100000);
        const double bytes = first ? (after - before) * 1024.0 / items : 0.0;
        first = false;
        std::printf("%10.0f %10.1f %11.1f %10.1f %10.1f %10.1f %13.2f %9.2f\n", items, b.insertNs,
                    bytes, tickFile, tickSame, deleteFile, rootPerItem, rootPerItem * items / 1e6);
    }

    std::printf("\nticking the end of a chain (cost against depth)\n");
    std::printf("%10s %14s %14s\n", "depth", "tick ns", "ns per level");
    for (int depth : {3, 30, 300, 3000, 30000}) {
        const int rounds = depth > 3000 ? 200 : 20000;
        const double ns = TickChainEnd(depth, rounds);
        std::printf("%10d %14.1f %14.2f\n", depth, ns, ns / depth);
    }
    return 0;
}
