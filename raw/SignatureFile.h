// Signature files: reading them into definitions, and appending one record
// the way the settings dialog's Save does. The dialog itself only gathers the
// texts; every rule lives here so the command line and the tests share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "raw/FileSettingRecord.h"
#include "raw/SignatureDefinition.h"

namespace tarnwick {

class Reporter;
struct DefaultSignature;
struct FormatDescriptor;

// A signature text such as "0x89,0x50,0x4E,0x47": comma pieces, empty pieces
// skipped, each read as a base-16 number (sign and "0x" allowed, saturating at
// 32 bits) whose low byte is kept. At most 10 bytes are kept.
std::vector<std::uint8_t> ParseSignatureText(const std::string& text);
// Decimal text: leading blanks, optional sign, digits up to the first
// non-digit; empty or non-numeric text gives 0; saturates at 32 bits.
std::int32_t ParseDecimal(const std::string& text);

// The texts of the settings dialog's fields.
struct SignatureInput {
    std::string extension;
    std::string startSignature;
    std::string endSignature;
    std::string sizeOffset;
    std::string sizeByteCount;
    bool sizeIncludesHeader = false;
    std::string headerSize;
    std::string skipSize;
    std::string approxFileSize;
    std::string category;
};

// The texts that give the default signature file's definition `signature` of
// `format` (its category the format's).
SignatureInput DefaultSignatureInput(const FormatDescriptor& format,
                                     const DefaultSignature& signature);

// Builds the record that a Save with these texts would append as record number
// `recordNumber`. Returns the refusal message instead when the extension or the
// header signature is empty.
struct BuiltRecord {
    std::optional<FileSettingRecord> record;
    std::string refusal;
};
BuiltRecord BuildSettingRecord(const SignatureInput& input, std::int64_t recordNumber);

// The "..." button: creates the target or cuts it to zero length.
// Shows "file can not be created" and returns false on failure.
bool CreateSignatureFile(const std::filesystem::path& path, Reporter& reporter);
// Save: appends one record to `path` (created when missing) and shows the
// dialog's message. Returns true when a record was appended.
bool SaveSignatureRecord(const std::filesystem::path& path, const SignatureInput& input,
                         Reporter& reporter);

// Reads a signature file. nullopt is a refusal (its message already shown);
// an empty list is "nothing loaded". A missing default file is silent.
std::optional<std::vector<SignatureDefinition>> LoadSignatureFile(const std::filesystem::path& path,
                                                                  bool isDefaultFile,
                                                                  Reporter& reporter);

// The same rules on a file's bytes already in memory (at most one MiB and one
// record; longer input is refused).
std::optional<std::vector<SignatureDefinition>> ReadSignatureRecords(const std::uint8_t* data,
                                                                     std::size_t size,
                                                                     bool isDefaultFile,
                                                                     Reporter& reporter);

// Messages of the signature-file rules, as the user sees them.
inline constexpr const char* kMsgCannotCreate = "file can not be created";
inline constexpr const char* kMsgEmptyExtension = "extention length is zero..";
inline constexpr const char* kMsgEmptySignature = "signature length is zero..";
inline constexpr const char* kMsgSaved = "everything initialized well.....";
inline constexpr const char* kMsgCannotOpen = "can not open file";
inline constexpr const char* kMsgNotValid = "not a valid file..";

}  // namespace tarnwick
