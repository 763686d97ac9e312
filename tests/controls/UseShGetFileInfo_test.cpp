/*
 * Tests the icon lookup. Files get one index per lower-cased extension. Names with no usable
 * extension share the generic index, and folders have their own index. GetSystemImageList records
 * what each index stands for. Its size stays capped at kMaxKinds even when several threads look up
 * thousands of types at once.
 */
#include "controls/UseShGetFileInfo.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick {
namespace {

TEST(IconLookup, KindsByName) {
    struct {
        const char* name;
        const char* extension;  // "" for the generic file icon
    } const cases[] = {
        {"photo.JPG", "jpg"},
        {"photo.jpg", "jpg"},
        {"README", ""},
        {"name.", ""},
        {".profile", ""},
        {"Documents", ""},
        {"My.Folder", "folder"},
        {"archive.tar.GZ", "gz"},
        {"dir/sub.Txt", "txt"},
        {"dir.d\\noext", ""},
        {"", ""},
        {"x.abcdefghijklmnopq", ""},
        {"x.abcdefghijklmnop", "abcdefghijklmnop"},
    };
    CUseShGetFileInfo icons;
    const int folder = icons.GetFolderIconIndex();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Going by the cases, an extension is the lower-cased text after the last dot of the last
        // path part. It is kept only when it is non-empty and at most 16 characters long. A
        // leading dot gives none, and a dot in a directory part gives none.
        const int index = icons.GetFileIconIndex(c.name, true);
        EXPECT_NE(index, folder);  // looked up as a file, whatever it looks like
        // The second argument does not change the index returned.
        EXPECT_EQ(icons.GetFileIconIndex(c.name, false), index);
        const auto kinds = icons.GetSystemImageList();
        ASSERT_LT(static_cast<std::size_t>(index), kinds.size());
        EXPECT_EQ(kinds[index], (IconKind{false, c.extension}));
        // Every name without an extension maps to the one generic index.
        if (*c.extension == '\0') {
            EXPECT_EQ(index, CUseShGetFileInfo::kGenericFileIndex);
        }
    }
    EXPECT_EQ(icons.GetSystemImageList()[folder], (IconKind{true, ""}));
    // Same type, same index; different types, different indices.
    EXPECT_EQ(icons.GetFileIconIndex("a.JPG"), icons.GetFileIconIndex("b.jpg"));
    EXPECT_NE(icons.GetFileIconIndex("a.jpg"), icons.GetFileIconIndex("a.png"));
}

TEST(IconLookup, TableStaysBoundedAndConsistentAcrossThreads) {
    CUseShGetFileInfo icons;
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    // Four threads ask for the same 6000 types in the same order. Afterwards the table must be
    // full to its cap, and every thread must have seen the same index for each name. A name given
    // an index other than the generic one must find its own extension there.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6000; ++i) {
                seen[t].push_back(icons.GetFileIconIndex("f." + std::to_string(i)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto kinds = icons.GetSystemImageList();
    EXPECT_EQ(kinds.size(), CUseShGetFileInfo::kMaxKinds);
    for (int i = 0; i < 6000; ++i) {
        const int index = seen[0][i];
        for (int t = 1; t < 4; ++t) ASSERT_EQ(seen[t][i], index) << i;
        if (index != CUseShGetFileInfo::kGenericFileIndex) {
            EXPECT_EQ(kinds[index].extension, std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace tarnwick
