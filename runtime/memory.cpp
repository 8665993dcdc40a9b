// runtime/: what stands in for the C runtime in an image that links none.
// memset and memcpy, which the compilers emit calls to for zeroing and
// copying buffers whether or not the code names them.
#include <stddef.h>

#if defined(_MSC_VER) && !defined(__clang__)
// cl.exe knows both as intrinsics and takes a definition of them only so.
#pragma function(memset, memcpy)
#endif

extern "C" {

// The stores go through a volatile pointer: no optimiser may turn the loop
// back into a call to the function itself, whatever the compiler.
void* __cdecl memset(void* destination, int value, size_t count) {
  volatile unsigned char* p = static_cast<unsigned char*>(destination);
  while (count-- != 0) *p++ = static_cast<unsigned char>(value);
  return destination;
}

void* __cdecl memcpy(void* destination, const void* source, size_t count) {
  volatile unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  while (count-- != 0) *d++ = *s++;
  return destination;
}

}  // extern "C"
