// Build-time generator: writes the binary default signature file from the
// definitions every format's descriptor carries (formats/), in the formats'
// order, through the same record rules as the settings dialog's Save.
#include <fstream>
#include <iostream>
#include <vector>

#include "formats/Formats.h"
#include "raw/SignatureFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_file_setting OUTPUT\n";
        return 2;
    }
    std::vector<tarnwick::RecordBytes> records;
    for (const tarnwick::FormatDescriptor* format : tarnwick::AllFormats()) {
        for (const tarnwick::DefaultSignature& signature : format->signatures) {
            auto built =
                tarnwick::BuildSettingRecord(tarnwick::DefaultSignatureInput(*format, signature),
                                             static_cast<std::int64_t>(records.size()));
            if (!built.record) {
                std::cerr << format->name << " " << signature.extension << ": " << built.refusal
                          << "\n";
                return 1;
            }
            records.push_back(built.record->Encode());
        }
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data()), r.size());
    if (!out.flush()) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
