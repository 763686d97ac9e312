// Build-time generator: turns the readable signature table into the binary
// default signature file, through the same record rules as the settings
// dialog's Save.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "raw/SignatureFile.h"

namespace {

std::string Trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_file_setting TABLE OUTPUT\n";
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<tarnwick::RecordBytes> records;
    std::string line;
    int lineNumber = 0;
    while (std::getline(table, line)) {
        ++lineNumber;
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');) fields.push_back(Trim(field));
        if (fields.size() != 10) {
            std::cerr << argv[1] << ":" << lineNumber << ": expected 10 columns\n";
            return 1;
        }
        tarnwick::SignatureInput in;
        in.extension = fields[0];
        in.startSignature = fields[1];
        in.endSignature = fields[2];
        in.sizeOffset = fields[3];
        in.sizeByteCount = fields[4];
        in.headerSize = fields[5];
        in.sizeIncludesHeader = fields[6] == "yes";
        in.skipSize = fields[7];
        in.approxFileSize = fields[8];
        in.category = fields[9];
        auto built = tarnwick::BuildSettingRecord(in, static_cast<std::int64_t>(records.size()));
        if (!built.record) {
            std::cerr << argv[1] << ":" << lineNumber << ": " << built.refusal << "\n";
            return 1;
        }
        records.push_back(built.record->Encode());
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data()), r.size());
    if (!out.flush()) {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
