// How the program's heap hands out large blocks.
#pragma once

#include <cstdlib>  // defines __GLIBC__ on glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel {

// Blocks of 128 KiB and more (market replies run to 20 MiB) get mappings of their own, which go
// back to the system when freed. By default glibc raises this threshold after the first such
// block is freed, and later replies then stay in the worker threads' heaps: hundreds of MB once
// a large board has been read.
inline void map_large_blocks_apart() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace quorvel
