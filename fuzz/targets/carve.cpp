// The carving engine on arbitrary volume bytes with definitions of every rule
// (header with footer, header-only with skip, size rule, wildcards) and the
// default families' structure checks with the fragment search on a 512-byte
// grid (or a FAT boot sector's clusters, finds laid over its chains), aligned
// and unaligned; then every format's check on the bytes as one file, the
// true-end search, and the first items saved into a scratch folder.
#include "core/Reporter.h"
#include "disk/MemoryReader.h"
#include "disk/VolumeView.h"
#include "formats/CandidateBytes.h"
#include "formats/Formats.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/ScanHarness.h"
#include "raw/CarveVolumeHints.h"
#include "raw/CarvedItemSaver.h"
#include "raw/SignatureFile.h"
#include "raw/myJpg.h"

namespace tarnwick::fuzz {
namespace {

std::vector<SignatureDefinition> Definitions() {
    struct Row {
        const char *ext, *header, *footer, *sizeOffset, *sizeBytes, *skip, *max;
    } rows[] = {
        {"jpg", "FF,D8,FF", "", "", "", "", "20000"},
        {"png", "89,50,4E,47", "", "", "", "", "600000"},
        {"gif", "47,49,46,38", "", "", "", "", "50000"},
        {"bmp", "42,4D", "", "2", "4", "", "100000"},
        {"tif", "49,49,2A,00", "", "", "", "", "100000"},
        {"tif", "4D,4D,00,2A", "", "", "", "", "100000"},
        {"pdf", "25,50,44,46", "", "", "", "", "30000"},
        {"zip", "50,4B,03,04", "", "", "", "", "70000"},
        {"7z", "37,7A,BC,AF", "", "", "", "", "70000"},
        {"rar", "52,61,72,21", "", "", "", "", "70000"},
        {"gz", "1F,8B,08", "", "", "", "", "70000"},
        {"wav", "52,49,46,46", "", "4", "4", "", "2147483647"},
        {"mp3", "49,44,33", "", "", "", "", "70000"},
        {"mp4", "2A,2A,2A,2A,66,74,79,70", "", "", "", "", "9000"},
        {"db", "53,51,4C,69", "", "", "", "", "70000"},
        {"mkv", "1A,45,DF,A3", "", "", "", "", "70000"},
        {"flac", "66,4C,61,43", "", "", "", "", "70000"},
        {"ogg", "4F,67,67,53", "", "", "", "", "70000"},
        {"eml", "46,72,6F,6D", "", "", "", "", "70000"},
        {"xyz", "FF,D8", "FF,D9", "", "", "", "20000"},
        {"big", "2A,50", "", "", "", "2097152", "30000"},
        {"gfo", "47,49,46,38", "00,3B", "", "", "-5", "-7"},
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
    const auto volume = static_cast<std::int64_t>(size);
    const VolumeView view(&reader, 0, volume);
    const ReadBytesAt read = [&view](std::int64_t offset, std::uint8_t* buffer,
                                     std::int64_t count) { view.Read(offset, buffer, count); };
    for (bool unaligned : {false, true}) {
        // Bytes that begin as a FAT boot sector also give the engine their
        // cluster grid and the chains finds are laid over.
        CarveVolumeHints hints;
        myJpg engine;
        engine.AddDefinitions(definitions);
        engine.volume = view;
        engine.unaligned = unaligned;
        hints.Apply(engine, view);
        if (engine.fragments.clusterSize <= 0) engine.fragments.clusterSize = 512;
        engine.fragments.window = 64 * 1024;
        engine.ScanVolume();
        if (unaligned) continue;
        for (const CarvedItem& item : engine.Items()) {
            const std::int64_t limit = std::min(item.length, volume - item.start);
            FileEnd(read, item.start, limit);
        }
        std::vector<std::size_t> first;
        for (std::size_t i = 0; i < engine.Items().size() && i < 32; ++i) first.push_back(i);
        CarvedItemSaver saver(view, NullReporter());
        saver.SaveItems(engine, first, ScratchOutput());
        CheckAndClearScratch();
    }
    // Every format's check on the bytes as one file.
    CandidateBytes bytes(read, volume);
    for (const FormatDescriptor* format : AllFormats()) {
        bytes.Reset(0, volume);
        format->check(bytes);
    }
    return 0;
}

const FuzzRegistration registration("carve", FuzzCarve);

}  // namespace
}  // namespace tarnwick::fuzz
