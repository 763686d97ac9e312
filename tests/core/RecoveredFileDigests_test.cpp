// The writer's digests are those of the bytes the output holds, whatever the
// order of the writes: checked against md5sum and sha256sum of the file.
#include <gtest/gtest.h>

#include <functional>

#include "core/RecoveredFile.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

// Runs md5sum or sha256sum on the quoted path and keeps the output up to the first space, which is
// the hex digest.
std::string Digest(const char* tool, const std::filesystem::path& file) {
    auto r = test::Run(std::string(tool) + " " + test::Quote(file.string()));
    return r.output.substr(0, r.output.find(' '));
}

TEST(RecoveredFileDigests, MatchTheWrittenBytesInEveryWritingOrder) {
    std::vector<std::uint8_t> data(300000);
    // Byte i is i*7+3 cut to 8 bits, so a byte written at the wrong offset changes the digest.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint8_t* d = data.data();
    struct Case {
        const char* name;
        std::function<void(RecoveredFile&)> write;
    };
    const Case cases[] = {
        {"appended in pieces",
         [&](RecoveredFile& f) {
             f.Append(d, 1000);
             f.Append(d + 1000, 299000);
         }},
        {"holes between positioned writes",
         [&](RecoveredFile& f) {
             f.WriteAt(4096, d, 4096);
             // Leaves zeros before 4096 and between 8192 and 65536; the file ends at 65546.
             f.WriteAt(65536, d + 8192, 10);
         }},
        {"a hole at the end",
         [&](RecoveredFile& f) {
             f.Append(d, 5000);
             // Extends the file from 5000 to 200000 bytes with a hole, which reads back as zeros.
             f.SetLength(200000);
         }},
        {"written backwards (hashed again from the output)",
         [&](RecoveredFile& f) {
             f.WriteAt(8192, d + 8192, 8192);
             f.WriteAt(0, d, 8192);
         }},
        {"a gap filled later",
         [&](RecoveredFile& f) {
             f.WriteAt(0, d, 100);
             f.WriteAt(1000, d + 1000, 100);
             // The middle write lands last, filling bytes 100 to 999 between the two earlier
             // pieces.
             f.WriteAt(100, d + 100, 900);
         }},
        {"cut shorter",
         [&](RecoveredFile& f) {
             f.Append(d, 50000);
             // The digests must then match only the first 1234 bytes.
             f.SetLength(1234);
         }},
        {"empty", [](RecoveredFile&) {}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same path, calling Create before its writes.
        const std::filesystem::path path = dir / "out.bin";
        RecoveredFile f(path, true);
        ASSERT_TRUE(f.Create());
        c.write(f);
        SaveResult result = f.Finish();
        ASSERT_EQ(result.status, SaveStatus::Whole) << result.reason;
        EXPECT_EQ(result.md5, Digest("md5sum", path));
        EXPECT_EQ(result.sha256, Digest("sha256sum", path));
    }
}

TEST(RecoveredFileDigests, NoneForAFileThatWasNotWritten) {
    test::TempDir dir;
    // Fail is called without Create, and the result carries no digest.
    SaveResult result = test::SaveThrough(dir / "never", [](RecoveredFile& f) { f.Fail("lost"); });
    EXPECT_EQ(result.status, SaveStatus::Failed);
    EXPECT_TRUE(result.md5.empty());
    EXPECT_TRUE(result.sha256.empty());
}

TEST(RecoveredFileDigests, OnlyWhenAskedAndNeverOverHugeHoles) {
    test::TempDir dir;
    const std::uint8_t d[] = {1, 2, 3};
    // Without a report nothing pays for hashing.
    SaveResult plain = test::SaveThrough(dir / "plain", [&](RecoveredFile& f) {
        ASSERT_TRUE(f.Create());
        f.Append(d, sizeof d);
    });
    EXPECT_TRUE(plain.md5.empty());
    // A damaged record's size of 1 TiB, almost all hole: saved sparse at
    // once, no digests rather than a terabyte of zeros hashed.
    for (bool trailing : {true, false}) {
        RecoveredFile f(dir / (trailing ? "tail" : "gap"), true);
        ASSERT_TRUE(f.Create());
        f.Append(d, sizeof d);
        // 1 << 40 is 1 TiB. Either the length is set past the 3 bytes, or 3 more bytes land at 1
        // TiB; both leave a hole of nearly 1 TiB.
        if (trailing)
            f.SetLength(std::uint64_t{1} << 40);
        else
            f.WriteAt(std::uint64_t{1} << 40, d, sizeof d);
        SaveResult result = f.Finish();
        // The sparse save still counts as whole; only the digests are left out.
        EXPECT_EQ(result.status, SaveStatus::Whole) << trailing;
        EXPECT_TRUE(result.md5.empty()) << trailing;
        EXPECT_TRUE(result.sha256.empty()) << trailing;
    }
}

}  // namespace
}  // namespace tarnwick
