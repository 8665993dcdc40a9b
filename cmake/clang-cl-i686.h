// Read before every source of the clang-cl build (cmake/clang-cl-i686.cmake):
// what MinGW-w64's headers expect of a compiler in MSVC mode and do not get.
// With Visual Studio and the SDK's own headers none of this is needed.
#pragma once

// The SDK derives the processor from _M_IX86; MinGW's headers want GCC's _X86_.
#define _X86_ 1

// winnt.h builds MemoryBarrier on x86 without SSE2 from a macro of MinGW's
// GCC-only intrinsics header, which clang-cl does not read: a locked
// exchange is the same full fence.
#define __buildmemorybarrier()         \
  {                                    \
    long barrier;                      \
    _InterlockedExchange(&barrier, 0); \
  }
