// Setup.exe's own entry point: there is no C runtime to call LauncherMain.
#include <stddef.h>

#include "launcher/launcher_main.h"
#include "launcher/stack_guard.h"

#if defined(_MSC_VER) && !defined(__clang__)
// cl.exe knows both as intrinsics and takes a definition of them only so.
#pragma function(memset, memcpy)
#endif

extern "C" {

// The compiler emits calls to these for zeroing and copying buffers. The
// stores go through a volatile pointer: no optimiser may turn the loop back
// into a call to the function itself, whatever the compiler.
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

// __cdecl in the name's form too: an ABI flag such as /Gz must not make the
// entry stdcall, whose name the linker would not find. Free of the stack
// check: the guard is set in here; the checked frames start in RunLauncher.
SETUP_NO_STACK_CHECK void __cdecl SetupEntry() {
  launcher::InitializeStackGuard();
  os::EndProcess(RunLauncher());
}

}  // extern "C"
