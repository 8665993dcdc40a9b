// GuardProbe: the launcher behind a test-only entry, never shipped. It first
// reports the stack guard in a trace line of its own; given an argument text
// that starts with "--overrun" it then runs a function that overruns its own
// buffer, which must end the process with STATUS_STACK_BUFFER_OVERRUN before
// anything is started. Otherwise it runs the launcher's pass as Setup.exe does.
#include "launcher/argument_text.h"
#include "launcher/launcher_main.h"
#include "os/os.h"
#include "runtime/stack_guard.h"
#include "text/stack_string.h"

#if defined(_MSC_VER)
#define SETUP_NO_INLINE __declspec(noinline)
#else
#define SETUP_NO_INLINE __attribute__((noinline))
#endif

namespace {

// Copies text into eight units without a bound: the overrun the guard must
// catch when this function returns.
SETUP_NO_INLINE uint32_t Overrun(const os::Char* text) {
  volatile os::Char buffer[8];
  size_t i = 0;
  for (; text[i] != 0; ++i) buffer[i] = text[i];
  return buffer[0] + static_cast<uint32_t>(i);
}

bool StartsWith(const os::Char* text, const os::Char* prefix) {
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

uint32_t RunProbe() {
  text::StackString<32> line;
  line.Format("stack guard: %08X", static_cast<uint32_t>(runtime::StackGuard()));
  os::SendDebugOutput(line.get());
  const os::Char* argumentText = launcher::CutArgumentText(os::ReadCommandLine());
  if (StartsWith(argumentText, u"--overrun")) Overrun(argumentText);
  return RunLauncher();
}

}  // namespace

extern "C" SETUP_NO_STACK_CHECK void __cdecl GuardProbeEntry() {
  runtime::InitializeStackGuard();
  os::EndProcess(RunProbe());
}
