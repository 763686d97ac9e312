// The Sleuth Kit's body format, one line per entry, for mactime and other
// timeline tools: MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime.
#pragma once

#include <string>

#include "fs/FileSystemScanner.h"

namespace tarnwick {

// The body line of `entry` (without its line end). `path` is the entry's
// path from the volume's root, starting with '/'. A deleted entry's name
// ends in " (deleted)" as fls writes it. '|' and control characters in names
// become '?', so every line keeps its eleven fields. Unknown values are 0.
std::string BodyLine(const FileSystemScanner& scanner, EntryKey entry, const std::string& path);

// The mode text of a body line ("r/rrw-r--r--", "d/drwxrwxrwx").
std::string BodyMode(bool folder, const EntryAttributeBits& bits);

}  // namespace tarnwick
