// The carving engine on arbitrary volume bytes with definitions of every rule
// (header with footer, header-only with skip, size rule, wildcards), then the
// true-end search on every item and on the bytes as one file, and the first
// items saved into a scratch folder.
#include "core/Reporter.h"
#include "disk/MemoryReader.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"
#include "raw/CarvedFileEnd.h"
#include "raw/CarvedItemSaver.h"
#include "raw/SignatureFile.h"
#include "raw/myJpg.h"

namespace tarnwick::fuzz {
namespace {

std::vector<SignatureDefinition> Definitions() {
    struct Row {
        const char *ext, *header, *footer, *sizeOffset, *sizeBytes, *skip, *max;
    } rows[] = {
        {"jpg", "FF,D8,FF", "FF,D9", "", "", "", "20000"},
        {"png", "89,50,4E,47", "49,45,4E,44", "", "", "600", "0"},
        {"bmp", "42,4D", "", "2", "4", "", "100000"},
        {"big", "52,49,46,46", "", "4", "4", "", "2147483647"},
        {"pdf", "25,50,44,46", "", "", "", "2097152", "30000"},
        {"zip", "50,4B,03,04", "", "", "", "", "70000"},
        {"any", "2A,2A,2A,2A,66,74,79,70", "", "", "", "", "9000"},
        {"gif", "47,49,46,38", "00,3B", "", "", "-5", "-7"},
        {"one", "41", "", "", "", "", "1"},
    };
    std::vector<SignatureDefinition> defs;
    for (const auto& r : rows) {
        SignatureInput in;
        in.extension = r.ext;
        in.startSignature = r.header;
        in.endSignature = r.footer;
        in.sizeOffset = r.sizeOffset;
        in.sizeByteCount = r.sizeBytes;
        in.skipSize = r.skip;
        in.approxFileSize = r.max;
        in.category = r.ext;
        defs.push_back(
            BuildSettingRecord(in, static_cast<std::int64_t>(defs.size())).record->ToDefinition());
    }
    return defs;
}

int FuzzCarve(const std::uint8_t* data, std::size_t size) {
    static const std::vector<SignatureDefinition> definitions = Definitions();
    MemoryReader reader(data, size);
    myJpg engine;
    engine.AddDefinitions(definitions);
    const VolumeView volume(&reader, 0, static_cast<std::int64_t>(size));
    engine.volume = volume;
    engine.ScanVolume();
    for (const CarvedItem& item : engine.Items()) {
        const std::int64_t limit =
            std::min(item.length, static_cast<std::int64_t>(size) - item.start);
        FindTrueEnd(volume, item.start, limit);
    }
    FindTrueEnd(volume, 0, static_cast<std::int64_t>(size));
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < engine.Items().size() && i < 32; ++i) first.push_back(i);
    CarvedItemSaver saver(volume, NullReporter());
    saver.SaveItems(engine, first, ScratchOutput());
    CheckAndClearScratch();
    return 0;
}

const FuzzRegistration registration("carve", FuzzCarve);

}  // namespace
}  // namespace tarnwick::fuzz
