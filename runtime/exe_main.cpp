// runtime/: what stands in for the C runtime in an image that links none.
// Setup.exe's entry point: Windows starts the image here, and there is no C
// runtime start-up to call LauncherMain.
#include "launcher/launcher_main.h"
#include "runtime/stack_guard.h"

extern "C" {

// __cdecl in the name's form too: an ABI flag such as /Gz must not make the
// entry stdcall, whose name the linker would not find. Free of the stack
// check: the guard is set in here; the checked frames start in RunLauncher.
SETUP_NO_STACK_CHECK void __cdecl SetupEntry() {
  runtime::InitializeStackGuard();
  os::EndProcess(RunLauncher());
}

}  // extern "C"
