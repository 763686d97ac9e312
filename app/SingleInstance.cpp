#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tarnwick {

SingleInstance::SingleInstance(const std::string& folder) {
    std::string dir = folder;
    if (dir.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        dir = runtime && *runtime ? runtime : std::filesystem::temp_directory_path(ec).string();
        if (dir.empty()) dir = "/tmp";
    }
    // The backslash of the Windows name cannot stand in a file name.
    path_ = dir + "/Global_{VELMORATarnwick}.lock";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;  // no lock file possible: do not refuse to run
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) alreadyRunning_ = true;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarnwick
