// Helpers shared by the test programs: scratch folders, running the real tools
// that make fixture images, hashing files, and a reporter that records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/RecoveredFile.h"
#include "core/Reporter.h"
#include "disk/ReadWriteInterface.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};
// Runs a shell command; the output is captured.
CommandResult Run(const std::string& command);
// Runs a shell command and fails the current test (with its output) when it fails.
void MustRun(const std::string& command);
// Quotes a string for the shell.
std::string Quote(const std::string& text);

std::filesystem::path SourceDir();
std::filesystem::path FixtureDir();  // tests/fixtures in the source tree
// The tarnwick command-line program.
std::string CliPath();

// The sample disks of tests/fixtures/make-sample-disks.sh (mbr.img, nombr.img,
// gpt.img and their .expected listings), built once into the build folder.
// Shared by every test: copy an image before changing it.
const std::filesystem::path& SampleDisks();

// A hash of a file's bytes (for "was the source changed?").
std::string FileHash(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Overwrites bytes of an existing file at `offset`.
void PatchFile(const std::filesystem::path& path, std::int64_t offset,
               const std::vector<std::uint8_t>& bytes);

// A scan target for the whole medium of `source`, read as `label`.
inline ScanTarget WholeTarget(readWriteInterface& source, const std::string& label,
                              bool driveFormatted = false) {
    ScanTarget target;
    target.volume = VolumeView(&source, 0, source.MediumBytes());
    target.fileSystem = label;
    target.driveFormatted = driveFormatted;
    return target;
}

// Saves through the one writer of recovered files as the scan layer does:
// `save` gets the file for `path`; the result says how it came out.
template <typename Save>
SaveResult SaveThrough(const std::filesystem::path& path, Save&& save) {
    RecoveredFile out(path);
    save(out);
    return out.Finish();
}
inline bool Saved(const SaveResult& result) {
    return result.status != SaveStatus::Failed;
}

class RecordingReporter : public Reporter {
  public:
    void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
    void SetProgressPos(std::int64_t pos) override;
    void SetStatus(const std::string& text) override;
    void MessageBox(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;

    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::vector<std::int64_t> positions;
    std::vector<std::string> statuses;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    bool answer = true;
};

}  // namespace tarnwick::test
