// Dispatch from the volume label to a file-system family.
#include "fs/FamilyRegistry.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

// A label and the family name expected for it; an empty name means no family should match.
struct LabelCase {
    const char* label;
    const char* family;
};

class LabelDispatch : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelDispatch, PicksFamilyIgnoringCase) {
    const FamilyDescriptor* family = FamilyForLabel(GetParam().label);
    // A null descriptor compares as an empty name, so unmatched labels are checked the same way as
    // matched ones.
    EXPECT_EQ(family ? family->name : std::string(), GetParam().family) << GetParam().label;
}

// Matching ignores case but not spaces: "fat32 " and "CUSTOM " find nothing. "FAT", "FAT12" and
// "fat16" all go to fat16, and "FAT64" goes to exfat. The lambda names each case by its index.
INSTANTIATE_TEST_SUITE_P(Labels, LabelDispatch,
                         ::testing::Values(LabelCase{"FAT32", "fat32"}, LabelCase{"fat32", "fat32"},
                                           LabelCase{"FAT", "fat16"}, LabelCase{"fat16", "fat16"},
                                           LabelCase{"FAT12", "fat16"}, LabelCase{"extX", "ext2"},
                                           LabelCase{"EXTX", "ext2"}, LabelCase{"FAT64", "exfat"},
                                           LabelCase{"eXFAT", "exfat"},
                                           LabelCase{"hfs+", "hfsplus"}, LabelCase{"NTFS", "ntfs"},
                                           LabelCase{"ntfs", "ntfs"}, LabelCase{"RAW", ""},
                                           LabelCase{"CUSTOM ", ""}, LabelCase{"fat32 ", ""},
                                           LabelCase{"", ""}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

// Support differs by mode within one family: FAT32 and NTFS allow Advanced, while FAT16 and NTFS
// refuse Deep. An empty label supports no mode, not even Standard.
TEST(ScannerDispatch, ModesPerFamily) {
    EXPECT_TRUE(LabelSupportsMode("FAT32", RecoveryMode::Advanced));
    EXPECT_FALSE(LabelSupportsMode("FAT16", RecoveryMode::Deep));
    EXPECT_FALSE(LabelSupportsMode("extX", RecoveryMode::Advanced));
    EXPECT_TRUE(LabelSupportsMode("HFS+", RecoveryMode::Deep));
    EXPECT_TRUE(LabelSupportsMode("NTFS", RecoveryMode::Advanced));
    EXPECT_FALSE(LabelSupportsMode("NTFS", RecoveryMode::Deep));
    EXPECT_FALSE(LabelSupportsMode("", RecoveryMode::Standard));
}

// What the pages ask of a family comes from its own descriptor, and no label
// is claimed by two families.
TEST(ScannerDispatch, DescriptorsAnswerThePagesQuestions) {
    // Holds every label seen. insert reports false on a repeat, so a label listed twice, within
    // one family or across two, fails the test.
    std::set<std::string> labels;
    for (const FamilyDescriptor* family : RegisteredFamilies()) {
        SCOPED_TRACE(family->name);
        // Every registered family must have a scanner factory set.
        EXPECT_TRUE(family->createScanner);
        for (const std::string& label : family->labels) EXPECT_TRUE(labels.insert(label).second);
    }
    // Expected page settings per label. An empty caption means the descriptor's caption must
    // itself be empty.
    struct Case {
        const char* label;
        bool advancedOptions;
        bool heapList;
        const char* caption;
    } cases[] = {{"FAT32", true, false, ""},
                 {"FAT16", true, false, "Total fat16 Entries Found:"},
                 {"FAT64", true, true, "Total fat64 Entries Found:"},
                 {"extX", false, false, ""},
                 {"HFS+", false, false, ""},
                 {"NTFS", true, false, "Total MFT Entries Found:"}};
    for (const Case& c : cases) {
        const FamilyDescriptor* family = FamilyForLabel(c.label);
        // ASSERT ends the test at a missing family, before the pointer is used.
        ASSERT_NE(family, nullptr) << c.label;
        EXPECT_EQ(family->HasAdvancedOptions(), c.advancedOptions) << c.label;
        EXPECT_EQ(family->heapList, c.heapList) << c.label;
        EXPECT_EQ(family->candidateCaption, c.caption) << c.label;
    }
}

// A label no family claims yields a null scanner, not a fallback.
TEST(ScannerDispatch, UnknownLabelCreatesNothing) {
    ScanTarget target;
    target.fileSystem = "ReFS";
    EXPECT_EQ(CreateScanner(target, ScanContext{}), nullptr);
}

}  // namespace
}  // namespace tarnwick
