// One copy of the program at a time: an exclusive lock on a file named after
// "Global\{VELMORATarnwick}" in the runtime (else temp) folder. The lock goes
// with the process, however it ends.
#pragma once

#include <string>

namespace tarnwick {

class SingleInstance {
  public:
    // `folder` empty: $XDG_RUNTIME_DIR, else the temp folder.
    explicit SingleInstance(const std::string& folder = "");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another process holds the lock.
    bool AlreadyRunning() const { return alreadyRunning_; }
    const std::string& LockPath() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool alreadyRunning_ = false;
};

}  // namespace tarnwick
