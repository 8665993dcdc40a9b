// Setup.exe's own entry point: there is no C runtime to call LauncherMain.
#include <stddef.h>

#include "launcher/launcher_main.h"

extern "C" {

// The compiler emits calls to these for zeroing and copying buffers; the loop
// must not be turned back into a call to itself.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memset(void* destination,
                                                                           int value,
                                                                           size_t count) {
  unsigned char* p = static_cast<unsigned char*>(destination);
  while (count-- != 0) *p++ = static_cast<unsigned char>(value);
  return destination;
}

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memcpy(void* destination,
                                                                           const void* source,
                                                                           size_t count) {
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  while (count-- != 0) *d++ = *s++;
  return destination;
}

void SetupEntry() { os::EndProcess(RunLauncher()); }

}  // extern "C"
