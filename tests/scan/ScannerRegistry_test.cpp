// Dispatch from the volume label to a file-system family.
#include "scan/ScannerRegistry.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A label and the expected family constant; "" means no family.
struct LabelCase {
    const char* label;
    const char* family;
};

class LabelDispatch : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelDispatch, PicksFamilyIgnoringCase) {
    // Here FamilyForLabel returns the family string itself, empty when nothing matches.
    EXPECT_EQ(FamilyForLabel(GetParam().label), GetParam().family) << GetParam().label;
}

// Case is ignored but trailing spaces are not. In this registry NTFS maps to no family, which is
// why the last test expects no scanner for it.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelDispatch,
    ::testing::Values(LabelCase{"FAT32", kFamilyFat32}, LabelCase{"fat32", kFamilyFat32},
                      LabelCase{"FAT", kFamilyFat16}, LabelCase{"fat16", kFamilyFat16},
                      LabelCase{"FAT12", kFamilyFat16}, LabelCase{"extX", kFamilyExt2},
                      LabelCase{"EXTX", kFamilyExt2}, LabelCase{"FAT64", kFamilyExFat},
                      LabelCase{"eXFAT", kFamilyExFat}, LabelCase{"hfs+", kFamilyHfsPlus},
                      LabelCase{"NTFS", ""}, LabelCase{"RAW", ""}, LabelCase{"CUSTOM ", ""},
                      LabelCase{"fat32 ", ""}, LabelCase{"", ""}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(ScannerDispatch, ModesPerFamily) {
    EXPECT_TRUE(FamilySupportsMode(kFamilyFat32, RecoveryMode::Advanced));
    EXPECT_FALSE(FamilySupportsMode(kFamilyFat16, RecoveryMode::Deep));
    EXPECT_FALSE(FamilySupportsMode(kFamilyExt2, RecoveryMode::Advanced));
    EXPECT_TRUE(FamilySupportsMode(kFamilyHfsPlus, RecoveryMode::Deep));
    // The empty family supports no mode, Standard included.
    EXPECT_FALSE(FamilySupportsMode("", RecoveryMode::Standard));
}

TEST(ScannerDispatch, UnknownLabelCreatesNothing) {
    ScanTarget target;
    target.fileSystem = "NTFS";
    // An unmatched label with a default context yields a null scanner.
    EXPECT_EQ(CreateScanner(target, ScanContext{}), nullptr);
}

}  // namespace
}  // namespace tarnwick
