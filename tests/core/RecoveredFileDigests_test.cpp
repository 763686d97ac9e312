// The writer's digests are those of the bytes the output holds, whatever the
// order of the writes: checked against md5sum and sha256sum of the file.
#include <gtest/gtest.h>

#include <functional>

#include "core/RecoveredFile.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

std::string Digest(const char* tool, const std::filesystem::path& file) {
    auto r = test::Run(std::string(tool) + " " + test::Quote(file.string()));
    return r.output.substr(0, r.output.find(' '));
}

TEST(RecoveredFileDigests, MatchTheWrittenBytesInEveryWritingOrder) {
    std::vector<std::uint8_t> data(300000);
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
             f.WriteAt(65536, d + 8192, 10);
         }},
        {"a hole at the end",
         [&](RecoveredFile& f) {
             f.Append(d, 5000);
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
             f.WriteAt(100, d + 100, 900);
         }},
        {"cut shorter",
         [&](RecoveredFile& f) {
             f.Append(d, 50000);
             f.SetLength(1234);
         }},
        {"empty", [](RecoveredFile&) {}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir / "out.bin";
        SaveResult result = test::SaveThrough(path, [&](RecoveredFile& f) {
            ASSERT_TRUE(f.Create());
            c.write(f);
        });
        ASSERT_EQ(result.status, SaveStatus::Whole) << result.reason;
        EXPECT_EQ(result.md5, Digest("md5sum", path));
        EXPECT_EQ(result.sha256, Digest("sha256sum", path));
    }
}

TEST(RecoveredFileDigests, NoneForAFileThatWasNotWritten) {
    test::TempDir dir;
    SaveResult result = test::SaveThrough(dir / "never", [](RecoveredFile& f) { f.Fail("lost"); });
    EXPECT_EQ(result.status, SaveStatus::Failed);
    EXPECT_TRUE(result.md5.empty());
    EXPECT_TRUE(result.sha256.empty());
}

}  // namespace
}  // namespace tarnwick
