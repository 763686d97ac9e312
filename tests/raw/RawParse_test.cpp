// The raw recovery page's decisions without widgets: which definitions a
// Parse loads, how far the carver reads, and which items the ticks select.
#include "raw/RawParse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "controls/CheckTreeCtrl.h"
#include "core/IconLookup.h"
#include "core/Text.h"
#include "disk/VolumeRecord.h"
#include "raw/SignatureFile.h"
#include "raw/myJpg.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::RecordingReporter;
using test::TempDir;

// Saves one signature record to file with its messages discarded; a failed save fails the test.
// Repeated saves to one path add records after the ones already there, which is how the two-type
// file is built. The size guess defaults to "0".
void AddRecord(const std::filesystem::path& file, const std::string& ext, const std::string& header,
               const std::string& category, const std::string& approx = "0") {
    SignatureInput in;
    in.extension = ext;
    in.startSignature = header;
    in.category = category;
    in.approxFileSize = approx;
    RecordingReporter quiet;
    ASSERT_TRUE(SaveSignatureRecord(file, in, quiet));
}

TEST(RawParse, WhichDefinitionsAParseLoads) {
    TempDir dir;
    const auto twoTypes = dir / "two";
    // One header uses the 0x prefix and the next does not; both forms parse.
    AddRecord(twoTypes, "png", "0x89,0x50,0x4E,0x47", "Images");
    AddRecord(twoTypes, "pdf", "25,50,44,46", "Documents");
    const auto oneType = dir / "one";
    AddRecord(oneType, "zip", "50,4B,03,04", "Archives");
    const auto tooShort = dir / "short";
    // One byte short of a 171-byte record, so the load reports "not a valid file..".
    std::ofstream(tooShort, std::ios::binary) << std::string(170, 'x');
    const auto missing = dir / "missing";

    // Each row gives the two files and the tick, then the expected outcome. Refused means no value
    // came back, and extensions are in load order: default first, then user. A missing default
    // file is silent. A bad default is reported while the user file still loads. Any user file
    // failure refuses the whole gather.
    struct Case {
        const char* label;
        std::filesystem::path defaultFile;
        bool loadDefault;
        std::filesystem::path userFile;
        bool refused;
        std::vector<std::string> extensions;
        std::vector<std::string> messages;
    } cases[] = {
        {"default then user", twoTypes, true, oneType, false, {"png", "pdf", "zip"}, {}},
        {"default twice", twoTypes, true, twoTypes, false, {"png", "pdf", "png", "pdf"}, {}},
        {"box unticked", twoTypes, false, oneType, false, {"zip"}, {}},
        {"no user file", twoTypes, true, "", false, {"png", "pdf"}, {}},
        {"nothing at all", twoTypes, false, "", false, {}, {}},
        {"default missing: silent", missing, true, "", false, {}, {}},
        {"default too short: said, user file still read",
         tooShort,
         true,
         oneType,
         false,
         {"zip"},
         {"not a valid file.."}},
        {"user file missing drops the default ones",
         twoTypes,
         true,
         missing,
         true,
         {},
         {"can not open file"}},
        {"user file too short", twoTypes, true, tooShort, true, {}, {"not a valid file.."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingReporter reporter;
        auto loaded =
            GatherSignatureDefinitions(c.defaultFile, c.loadDefault, c.userFile, reporter);
        EXPECT_EQ(!loaded.has_value(), c.refused);
        std::vector<std::string> extensions;
        if (loaded)
            for (const auto& d : *loaded) extensions.push_back(Utf16ToUtf8(d.extension));
        EXPECT_EQ(extensions, c.extensions);
        EXPECT_EQ(reporter.messages, c.messages);
    }
}

// The byte count is the volume size cut at the medium's end. For example, base 1 MiB on a 4 MiB
// medium leaves 3 MiB of a 100 MiB volume. A base at 5 MiB leaves 0. An unknown medium size (0)
// keeps the listed size, up to the largest int64.
TEST(RawParse, VolumeBytesStopAtTheMediumsEnd) {
    constexpr std::int64_t kMiB = 1048576;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t sizeBytes;
        std::int64_t medium;  // 0: the medium's size is unknown
        std::int64_t base;
        std::int64_t bytes;
    } cases[] = {
        {3 * kMiB, 10 * kMiB, 0, 3 * kMiB},
        {3 * kMiB, 0, 0, 3 * kMiB},
        {100 * kMiB, 4 * kMiB, kMiB, 3 * kMiB},  // cut at the medium's end
        {2 * kMiB, 4 * kMiB, 5 * kMiB, 0},       // starts past the end
        {0, 10 * kMiB, 0, 0},
        {kMax, 0, 0, kMax},
    };
    for (const Case& c : cases) {
        test::MemoryDisk disk;
        // medium - 1 is the medium's last byte offset; medium 0 leaves the disk untouched.
        if (c.medium > 0) disk.At(c.medium - 1, 1);
        VolumeRecord volume;
        volume.sizeBytes = c.sizeBytes;
        EXPECT_EQ(RawVolumeBytes(volume, VolumeView(&disk, c.base, c.sizeBytes)), c.bytes)
            << c.sizeBytes << " on " << c.medium;
    }
}

// A carve into the check tree, then ticks: a category tick selects its files,
// a single leaf tick selects one, and leaf data outside the list is ignored.
TEST(RawParse, TicksSelectCarvedItems) {
    // A 64 KiB zeroed volume read from offset 0, with png headers at 4096 and 8192 and a pdf
    // header at 16384.
    std::vector<std::uint8_t> volume(64 * 1024, 0);
    const std::uint8_t png[] = {0x89, 0x50, 0x4E, 0x47};
    const std::uint8_t pdf[] = {0x25, 0x50, 0x44, 0x46};
    for (int at : {4096, 8192}) std::copy(std::begin(png), std::end(png), volume.begin() + at);
    std::copy(std::begin(pdf), std::end(pdf), volume.begin() + 16384);
    test::MemoryDisk reader(volume);

    TempDir dir;
    AddRecord(dir / "sig", "png", "89,50,4E,47", "Images", "100");
    AddRecord(dir / "sig", "pdf", "25,50,44,46", "Documents", "100");
    RecordingReporter reporter;
    // false loads it as a user file, whose failures refuse the load.
    auto defs = LoadSignatureFile(dir / "sig", false, reporter);
    ASSERT_TRUE(defs.has_value());

    CCheckTreeCtrl tree;
    tree.SetSmartCheck(true);
    // The folder icon index is what FileLeaves and TickedCarvedItems are given to tell category
    // folders from file leaves.
    constexpr int kFolder = 7;
    // Every file gets icon 3 whatever its name, and every folder gets kFolder.
    struct Icons : IconLookup {
        int GetFolderIconIndex() override { return kFolder; }
        int GetFileIconIndex(const std::string&, bool) override { return 3; }
    } icons;
    myJpg engine;
    engine.AddDefinitions(*defs);
    engine.reporter = &reporter;
    engine.tree = &tree;
    engine.icons = &icons;
    engine.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(volume.size()));
    // The scan fills the check tree through engine.tree, with one folder per category under the
    // root item.
    ASSERT_TRUE(engine.ScanVolume());
    ASSERT_EQ(engine.Items().size(), 3u);

    const TreeItem root = engine.RootItem();
    const TreeItem images = tree.GetChildItem(root);
    const TreeItem documents = tree.GetNextSiblingItem(images);
    // A category's label carries its file count in parentheses.
    EXPECT_EQ(tree.GetItemText(images), "Images (2)");
    const std::vector<TreeItem> imageFiles = FileLeaves(tree, images, kFolder);
    ASSERT_EQ(imageFiles.size(), 2u);
    // A leaf's label is its volume offset followed by its extension.
    EXPECT_EQ(tree.GetItemText(imageFiles[0]), "4096 .png");
    EXPECT_TRUE(FileLeaves(tree, root, kFolder).empty());  // categories are folders

    EXPECT_TRUE(TickedCarvedItems(tree, root, kFolder, 3).empty());
    tree.SetCheck(images, true);
    // With smart checking on, ticking the category selects both png items, given as their indices
    // 0 and 1 in Items.
    EXPECT_EQ(TickedCarvedItems(tree, root, kFolder, 3), (std::vector<std::size_t>{0, 1}));
    tree.SetCheck(images, false);
    // Unticking the category first leaves only the pdf leaf ticked, so index 2 alone comes back.
    const TreeItem pdfLeaf = FileLeaves(tree, documents, kFolder).at(0);
    tree.SetCheck(pdfLeaf, true);
    EXPECT_EQ(TickedCarvedItems(tree, root, kFolder, 3), (std::vector<std::size_t>{2}));
    // A leaf's data is what maps it to an item. 99 points past the three items, so this ticked
    // leaf now yields nothing.
    tree.SetItemData(pdfLeaf, 99);
    EXPECT_TRUE(TickedCarvedItems(tree, root, kFolder, 3).empty());
    // With no root item there is nothing to walk.
    EXPECT_TRUE(TickedCarvedItems(tree, kNoItem, kFolder, 3).empty());
}

}  // namespace
}  // namespace tarnwick
