// Signature files of every length up to four records and past the largest
// accepted size: too short or too long is refused with the file's message; any
// other length yields at most the whole records it holds, and the carve command
// runs with what was read.
#include <gtest/gtest.h>

#include "raw/FileSettingRecord.h"
#include "raw/SignatureFile.h"
#include "raw/myJpg.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

// Four encoded records, one after another, with extensions e0 to e3. Only the first has an end
// signature (FF,D9). Only the third takes its size from the file, reading 4 bytes at offset 2.
// Each record's number is its index i.
std::vector<std::uint8_t> FourRecords() {
    std::vector<std::uint8_t> file;
    const char* headers[] = {"FF,D8,FF", "89,50,4E,47", "42,4D", "25,50,44,46"};
    for (int i = 0; i < 4; ++i) {
        SignatureInput in;
        in.extension = "e" + std::to_string(i);
        in.startSignature = headers[i];
        in.endSignature = i == 0 ? "FF,D9" : "";
        in.sizeOffset = i == 2 ? "2" : "";
        in.sizeByteCount = i == 2 ? "4" : "";
        in.approxFileSize = "4096";
        in.category = "c";
        auto bytes = BuildSettingRecord(in, i).record->Encode();
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

TEST(SignatureLengths, EveryLengthIsRefusedOrYieldsOnlyWholeRecords) {
    const std::vector<std::uint8_t> whole = FourRecords();
    std::vector<std::uint8_t> volume(8192, 0);
    // FF D8 FF, the first record's start signature, is written every 700 bytes: 12 times, at 0,
    // 700, …, 7700. The carve therefore has matches to act on.
    for (std::size_t at = 0; at + 4 < volume.size(); at += 700) {
        volume[at] = 0xFF, volume[at + 1] = 0xD8, volume[at + 2] = 0xFF;
    }
    // Lengths run from 0 to one record past the four. Past the whole file, the bytes are filled
    // with 0xA5, so the tail is a partial or full record of garbage.
    for (std::size_t length = 0; length <= whole.size() + kFileSettingRecordSize; ++length) {
        for (bool isDefault : {false, true}) {
            std::vector<std::uint8_t> file(whole.begin(),
                                           whole.begin() + std::min(length, whole.size()));
            file.resize(length, 0xA5);
            test::RecordingReporter reporter;
            // Every length is read both as the default file and as a user file.
            auto definitions = ReadSignatureRecords(file.data(), file.size(), isDefault, reporter);
            SCOPED_TRACE(std::to_string(length) + (isDefault ? " default" : " user"));
            // Anything shorter than one record must be refused with exactly one kMsgNotValid.
            if (length < static_cast<std::size_t>(kFileSettingRecordSize)) {
                EXPECT_FALSE(definitions);
                EXPECT_EQ(reporter.messages, std::vector<std::string>{kMsgNotValid});
                continue;
            }
            if (!definitions) {
                // Only a record whose size field is wider than 8 bytes is refused.
                EXPECT_EQ(reporter.messages, std::vector<std::string>{kMsgNotValid});
                continue;
            }
            // Whatever is accepted holds no more definitions than there are whole records in the
            // length.
            EXPECT_LE(definitions->size(), length / kFileSettingRecordSize);
            test::MemoryDisk reader(volume);
            myJpg engine;
            engine.AddDefinitions(*definitions);
            engine.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(volume.size()));
            // Carves with exactly what was read. Every carved start must lie within the 8192-byte
            // volume.
            engine.ScanVolume();
            for (const CarvedItem& item : engine.Items()) {
                EXPECT_GE(item.start, 0);
                EXPECT_LE(item.start, static_cast<std::int64_t>(volume.size()));
            }
        }
    }
    test::RecordingReporter reporter;
    // One byte past the largest accepted size is refused, even though every byte is zero.
    std::vector<std::uint8_t> tooLong(static_cast<std::size_t>(kMaxSignatureFileBytes) + 1, 0);
    EXPECT_FALSE(ReadSignatureRecords(tooLong.data(), tooLong.size(), false, reporter));
    EXPECT_EQ(reporter.messages, std::vector<std::string>{kMsgNotValid});
}

TEST(SignatureLengths, CommandsTellWhyAFileIsRefused) {
    test::TempDir dir;
    const std::vector<std::uint8_t> whole = FourRecords();
    auto volume = dir / "volume.img";
    test::WriteFileBytes(volume, std::vector<std::uint8_t>(65536, 0xFF));
    // Lengths 170 and 172 sit on either side of the 171-byte bound checked below. whole.size() - 1
    // cuts the last record short by one byte.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{170}, std::size_t{172}, whole.size() - 1,
          static_cast<std::size_t>(kMaxSignatureFileBytes) + 1}) {
        auto file = dir / "sig";
        std::vector<std::uint8_t> bytes(whole.begin(),
                                        whole.begin() + std::min(length, whole.size()));
        bytes.resize(length, 0);
        test::WriteFileBytes(file, bytes);
        SCOPED_TRACE(length);
        for (const std::string& command : {"signatures list " + test::Quote(file.string()),
                                           "carve " + test::Quote(volume.string()) +
                                               " --start-sector 0 --no-default --signatures " +
                                               test::Quote(file.string()) + " --list"}) {
            auto r = test::Run(test::Quote(test::CliPath()) + " " + command + " 2>&1");
            EXPECT_LT(r.exitCode, 128) << command;
            // Below 171 bytes or above the maximum, both commands must fail and print
            // kMsgNotValid. Other lengths only have to end without a signal.
            if (length < 171 || length > static_cast<std::size_t>(kMaxSignatureFileBytes)) {
                EXPECT_NE(r.exitCode, 0) << command;
                EXPECT_NE(r.output.find(kMsgNotValid), std::string::npos) << command << r.output;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
