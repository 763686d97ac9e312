// The one writer of recovered files. Every family streams a file's contents
// through it: it creates the file without following a link planted where the
// file goes, checks every write (short writes, a full disk) and the close,
// sets the time stamps after the last write, and reports the file whole,
// incomplete or failed, with the MD5 and SHA-256 of the bytes it holds,
// computed as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/ContentDigests.h"
#include "core/OutputFiles.h"

namespace tarnwick {

enum class SaveStatus {
    Whole,       // every byte as the volume records it
    Incomplete,  // written, but some bytes could not be had (unreadable, cut chain)
    Failed,      // not created, or a write or the close failed
};

struct SaveResult {
    SaveStatus status = SaveStatus::Failed;
    std::uint64_t bytes = 0;  // the file's length on the output
    std::string reason;       // why it is not whole ("" when it is)
    // Bytes of the source that could not be read for it (unreadable sectors,
    // written as zeros in their place).
    std::int64_t unreadableBytes = 0;
    // Digests of the bytes the output holds (holes as zeros); empty when they
    // were not asked for, the file was not written, or its holes are too
    // large to hash (a crafted size on a damaged volume).
    std::string md5;
    std::string sha256;
};

class RecoveredFile {
  public:
    // Nothing is created until Create(). With `digests`, MD5 and SHA-256 of
    // what the output holds are computed while writing (for reports).
    explicit RecoveredFile(std::filesystem::path path, bool digests = false);
    ~RecoveredFile();
    RecoveredFile(const RecoveredFile&) = delete;
    RecoveredFile& operator=(const RecoveredFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Creates (or truncates) the file, mode 0644, never through a link.
    bool Create();
    // Appends; false once any write has failed.
    bool Append(const std::uint8_t* data, std::size_t count);
    // Writes at a position; the gaps read as zeros (sparse files).
    bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count);
    // The file's final length (a hole at the end reads as zeros).
    bool SetLength(std::uint64_t length);

    // Some bytes could not be had from the volume; the first reason is kept.
    void MarkIncomplete(const std::string& reason);
    // Reading the file met `bytes` of unreadable sectors (they were written
    // as zeros in place): the file is incomplete, whatever else is said of it.
    void MarkUnreadable(std::int64_t bytes);
    // The record cannot be saved at all.
    void Fail(const std::string& reason);
    bool Ok() const { return fd_ >= 0 && writeError_ == 0 && failure_.empty(); }

    // Access and modification times, set when the file is finished.
    void SetTimes(std::optional<FileTime> access, std::optional<FileTime> modification);

    // Sets the times, closes the file and says how it came out. Called once;
    // the destructor finishes a file nobody finished.
    SaveResult Finish();

  private:
    bool WriteFully(const std::uint8_t* data, std::size_t count, std::uint64_t offset);
    // Feeds the digests with bytes written at `offset`; a write behind what
    // was fed already means the file is hashed again from the output.
    void Hash(const std::uint8_t* data, std::size_t count, std::uint64_t offset);
    bool HashFromOutput();

    std::filesystem::path path_;
    int fd_ = -1;
    bool created_ = false;
    bool finished_ = false;
    int writeError_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t appendAt_ = 0;
    std::string incomplete_;
    std::int64_t unreadableBytes_ = 0;
    std::string failure_;
    std::optional<FileTime> access_;
    std::optional<FileTime> modification_;
    ContentDigests digests_;
    bool wantDigests_ = false;    // still computing them
    std::uint64_t written_ = 0;   // bytes handed to writes (holes excluded)
    std::uint64_t hashedTo_ = 0;  // the digests hold the bytes before this offset
    bool rehash_ = false;         // bytes were written behind hashedTo_
};

// "whole", "incomplete" or "failed".
const char* SaveStatusText(SaveStatus status);

}  // namespace tarnwick
