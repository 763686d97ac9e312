// The ext2/3/4 parser on arbitrary volume bytes: every worker step, then the
// columns and contents of every listed file.
#include <vector>

#include "disk/MemoryReader.h"
#include "fs/ext2/ext2Class.h"
#include "fuzz/FuzzTargets.h"

namespace tarnwick::fuzz {
namespace {

int FuzzExt2(const std::uint8_t* data, std::size_t size) {
    MemoryReader reader(data, size);
    ext2Class parser;
    parser.volumeSize = static_cast<std::int64_t>(size);
    if (!parser.AttachReader(&reader) || !parser.FindSuperblock() || !parser.ReadGroupDescriptors())
        return 0;
    parser.ReadInodeTables();
    parser.WalkDirectories();
    parser.BuildEntryMap();
    parser.LinkEntries();
    parser.FillTree();
    std::vector<const Ext2Entry*> pending{parser.FindEntry(kExt2RootKey)};
    while (!pending.empty()) {
        const Ext2Entry* folder = pending.back();
        pending.pop_back();
        if (!folder) continue;
        for (const Ext2Entry* child : parser.Children(*folder)) {
            parser.FormatEntryDates(*child);
            parser.FormatEntrySize(*child);
            if (ext2Class::IsFolder(*child))
                pending.push_back(child);
            else
                parser.ReadSmallFile(*child, 1 << 16);
        }
    }
    return 0;
}

const FuzzRegistration registration("ext2", FuzzExt2);

}  // namespace
}  // namespace tarnwick::fuzz
