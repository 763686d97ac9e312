/*
 * Reads a raw image cut into pieces as one medium. SegmentNames walks the names after a first
 * piece while they exist; Open stats each to lay them end to end by start offset and checks that
 * each can be opened, then closes them again. ReadAt finds the piece holding an offset by binary
 * search and reads across pieces with pread, opening descriptors on demand through Descriptor,
 * which closes the least recently used one once kMaxOpenSegments are open.
 */
#include "disk/sources/SplitRawSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tarnwick {
namespace {

// Far more pieces than any tool cuts an image into; a bound on the globbing.
constexpr std::size_t kMaxSegments = 100000;
// Pieces kept open at once; a set of thousands must not run out of descriptors.
constexpr int kMaxOpenSegments = 32;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The next name of a numbered ("disk.001") or lettered ("disk.aa") set;
// empty when the suffix has run out.
std::string NextName(const std::string& name, std::size_t suffixStart, bool digits) {
    std::string next = name;
    // Steps the suffix like an odometer from its last character: "disk.009" becomes "disk.010",
    // "disk.az" becomes "disk.ba"; when every position rolls over, as in "disk.99" or "disk.zz",
    // the set has run out.
    for (std::size_t i = next.size(); i-- > suffixStart;) {
        char& c = next[i];
        if (digits ? c != '9' : c != 'z') {
            ++c;
            return next;
        }
        c = digits ? '0' : 'a';
    }
    return {};
}

}  // namespace

std::vector<std::string> SplitRawSource::SegmentNames(const std::string& first, std::size_t limit) {
    std::vector<std::string> names{first};
    const std::size_t slash = first.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t end = first.size();
    std::size_t start = end;
    while (start > base && std::isdigit(static_cast<unsigned char>(first[start - 1]))) --start;
    // A numbered set needs a suffix of 2 to 6 digits; anything else is tried as a lettered set.
    bool digits = end - start >= 2 && end - start <= 6;
    if (digits) {
        // Only the first piece names a set: ...000 or ...001.
        std::string suffix = first.substr(start);
        // "001" and "000" pass; "010" fails on its middle 1 and "002" on its last digit.
        if (suffix.find_first_not_of('0', 0) < suffix.size() - 1 || suffix.back() > '1')
            return names;
    } else {
        // A lettered set needs a file name of at least 3 characters ending in "aa", and only those
        // two letters step.
        if (end - base < 3 || first.compare(end - 2, 2, "aa") != 0) return names;
        start = end - 2;
    }
    std::string name = first;
    // The first name counts toward the limit, and kMaxSegments caps any larger limit.
    while (names.size() < std::min(limit, kMaxSegments)) {
        name = NextName(name, start, digits);
        if (name.empty() || !Exists(name)) break;
        names.push_back(name);
    }
    return names;
}

SplitRawSource::~SplitRawSource() {
    CloseAll();
}

void SplitRawSource::CloseAll() {
    for (Segment& s : segments_)
        if (s.fd >= 0) ::close(s.fd);
    segments_.clear();
    openDescriptors_ = 0;
}

bool SplitRawSource::Open(const std::string& firstSegment) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseAll();
    mediumBytes_ = 0;
    error_.clear();
    std::int64_t start = 0;
    for (const std::string& path : SegmentNames(firstSegment, kMaxSegments)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = "cannot read split image piece " + path + ": " + std::strerror(errno);
            CloseAll();
            return false;
        }
        // Each piece starts where the one before ended, sized as it stood at Open; a directory or
        // other non-regular file fails the whole open.
        segments_.push_back({path, start, st.st_size, -1, 0});
        start += st.st_size;
    }
    // Every piece must be readable now, not at the first read of its bytes.
    for (Segment& s : segments_) {
        int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = "cannot open split image piece " + s.path + ": " + std::strerror(errno);
            CloseAll();
            return false;
        }
        ::close(fd);
    }
    mediumBytes_ = start;
    return true;
}

int SplitRawSource::Descriptor(Segment& segment) {
    segment.lastUse = ++useClock_;
    if (segment.fd >= 0) return segment.fd;
    // At the limit, the comparator orders open pieces first and, among them, the least recently
    // used, so min_element finds the one to close.
    if (openDescriptors_ >= kMaxOpenSegments) {
        auto oldest = std::min_element(segments_.begin(), segments_.end(),
                                       [](const Segment& a, const Segment& b) {
                                           if ((a.fd >= 0) != (b.fd >= 0)) return a.fd >= 0;
                                           return a.lastUse < b.lastUse;
                                       });
        if (oldest != segments_.end() && oldest->fd >= 0) {
            ::close(oldest->fd);
            oldest->fd = -1;
            --openDescriptors_;
        }
    }
    segment.fd = ::open(segment.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (segment.fd >= 0) ++openDescriptors_;
    return segment.fd;
}

bool SplitRawSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (count <= 0) return count == 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Zeroed before any check, so a failed or short read still hands back zeros wherever nothing
    // was read.
    std::memset(out, 0, static_cast<std::size_t>(count));
    // An offset outside the medium fails with the buffer all zero; a read running past the end
    // stops after the last piece and fails too.
    if (offset < 0 || offset >= mediumBytes_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The first piece that ends after `offset`.
    auto it =
        std::upper_bound(segments_.begin(), segments_.end(), offset,
                         [](std::int64_t at, const Segment& s) { return at < s.start + s.length; });
    std::int64_t done = 0;
    while (done < count && it != segments_.end()) {
        const std::int64_t at = offset + done - it->start;
        // Each pass reads at most to the end of the current piece: with 1000-byte pieces, 300
        // bytes at offset 900 take 100 from the first piece at 900, then 200 from the second at 0.
        const std::int64_t want = std::min(count - done, it->length - at);
        const int fd = Descriptor(*it);
        if (fd < 0) return false;
        std::int64_t got = 0;
        while (got < want) {
            ssize_t n = ::pread(fd, out + done + got, static_cast<std::size_t>(want - got),
                                static_cast<off_t>(at + got));
            // Interrupted reads are retried; end of file or an error stops this piece short.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        done += got;
        // A short read inside a piece is a hole in the medium: the rest stays zero.
        if (got < want) return false;
        ++it;
    }
    return done == count;
}

}  // namespace tarnwick
