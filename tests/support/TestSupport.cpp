/*
 * Shared helpers for the tests: scratch folders, shell commands with captured output, shell
 * quoting, and paths to the source tree, fixtures and CLI. Also here are the cached sample disks,
 * byte-level file reads, writes and patches, file hashing, and a reporter that records every call.
 * SampleDisks builds its fixtures through Run and Quote, under a file lock, and skips the build
 * when a stamp of the script's hash still matches.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace tarnwick::test {

// Random names are tried until create_directory makes a new folder, since it returns false for a
// name that already exists.
TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("tarnwick-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

CommandResult Run(const std::string& command) {
    CommandResult result;
    // The command runs in a subshell with stderr merged into stdout, so output holds both in the
    // order they were written.
    std::string full = "(" + command + ") 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    // If popen fails, the result has exitCode -1 and empty output.
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    // A command stopped by a signal, rather than exiting, reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void MustRun(const std::string& command) {
    CommandResult r = Run(command);
    ASSERT_EQ(r.exitCode, 0) << "command failed: " << command << "\n" << r.output;
}

// The text is wrapped in single quotes, and each quote inside it is closed, escaped and reopened.
// For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::filesystem::path SourceDir() {
    return TARNWICK_SOURCE_DIR;
}
std::filesystem::path FixtureDir() {
    return SourceDir() / "tests" / "fixtures";
}

std::string CliPath() {
    // The TARNWICK_CLI environment variable overrides the compiled-in build path.
    if (const char* env = std::getenv("TARNWICK_CLI")) return env;
    return std::string(TARNWICK_BINARY_DIR) + "/tarnwick";
}

const std::filesystem::path& SampleDisks() {
    // Built once into the build folder and kept while the script is unchanged;
    // a lock keeps parallel test programs from building it twice.
    static const std::filesystem::path dir =
        std::filesystem::path(TARNWICK_BINARY_DIR) / "sample-disks";
    // The lambda runs once per process, through static initialisation. A failure is reported once,
    // and the folder path is still returned.
    static const bool built = [] {
        std::string script = Quote((FixtureDir() / "make-sample-disks.sh").string());
        std::string d = Quote(dir.string());
        std::string stamp = Quote(dir.string() + ".stamp");
        // This command substitution runs inside the bash -c script, and keeps only the 64 hex
        // characters of the digest.
        std::string hash = "$(sha256sum " + script + " | cut -c1-64)";
        // flock holds the lock file while the script runs. The disks are rebuilt only when the
        // stamp differs from the script's current hash: the old folder is removed, the script is
        // run, and then the new hash is written.
        CommandResult r =
            Run("flock " + Quote(dir.string() + ".lock") + " bash -c " +
                Quote("[ \"$(cat " + stamp + " 2>/dev/null)\" = \"" + hash + "\" ] || { rm -rf " +
                      d + " && " + script + " " + d + " && echo " + hash + " > " + stamp + "; }"));
        if (r.exitCode != 0) ADD_FAILURE() << "making the sample disks failed:\n" << r.output;
        return r.exitCode == 0;
    }();
    (void)built;
    return dir;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void PatchFile(const std::filesystem::path& path, std::int64_t offset,
               const std::vector<std::uint8_t>& bytes) {
    // in|out opens without truncating, so the bytes outside the patched range are kept. The file
    // must already exist.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string FileHash(const std::filesystem::path& path) {
    CommandResult r = Run("sha256sum " + Quote(path.string()));
    // sha256sum prints the hex digest first, so the first 64 characters are the hash.
    return r.output.substr(0, 64);
}

// Each call is appended in order, so tests can check the full sequence of calls.
void RecordingReporter::SetProgressRange(std::int64_t lower, std::int64_t upper) {
    ranges.emplace_back(lower, upper);
}
void RecordingReporter::SetProgressPos(std::int64_t pos) {
    positions.push_back(pos);
}
void RecordingReporter::SetStatus(const std::string& text) {
    statuses.push_back(text);
}
void RecordingReporter::MessageBox(const std::string& text) {
    messages.push_back(text);
}
bool RecordingReporter::AskYesNo(const std::string& text) {
    questions.push_back(text);
    // The question is recorded, and the preset answer, true unless a test changes it, is returned.
    return answer;
}

}  // namespace tarnwick::test
