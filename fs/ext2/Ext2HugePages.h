// The parser's large tables ask the kernel for huge pages: a volume of many
// files fills megabytes of records, and having them mapped in one small page
// at a time costs more than the work done on them.
#pragma once

#include <cstddef>

namespace tarnwick {

// Advises huge pages for the whole 2 MiB pieces inside [data, data + bytes).
// A hint only: nothing changes where the system offers none.
void AdviseHugePages(const void* data, std::size_t bytes);

}  // namespace tarnwick
