// runtime/: what stands in for the C runtime in an image that links none.
// The stack protector's guard, its check and its failure routine.
#include "runtime/stack_guard.h"

#include "os/os.h"

namespace {

// STATUS_STACK_BUFFER_OVERRUN: what Windows reports for a failed cookie check.
constexpr uint32_t kStackBufferOverrun = 0xC0000409;

// A protected function found its frame overrun on return: end at once,
// writing nothing and starting nothing.
[[noreturn]] void StackOverrun() { os::EndProcessAtOnce(kStackBufferOverrun); }

// From one start to the next the values StartupEntropy mixes change in
// their low bits: the counters' high bits move once in minutes, process and
// thread ids are small. An invertible mix (murmur3's last step) carries each
// bit into all 32, so that no bit of the guard can be told in advance, and
// loses none of what differed.
uint32_t Spread(uint32_t value) {
  value ^= value >> 16;
  value *= 0x85EBCA6B;
  value ^= value >> 13;
  value *= 0xC2B2AE35;
  return value ^ (value >> 16);
}

}  // namespace

extern "C" {

#if defined(_MSC_VER)
// /GS: the cookie each protected frame keeps (xor its frame pointer), and the
// check the compiler calls on return with the value it kept, in ECX.
uintptr_t __security_cookie;

// The call comes right before the protected function's return, with the
// return value in EAX and EDX: the compiler counts on every register but ECX
// and the flags to come back as they were, at any optimisation level. A C
// body leaves that to the optimiser (clang-cl without optimisation returns
// with the cookie in EAX, in place of the return value), so the check is
// written out. On a mismatch it jumps to the failure routine, which never
// returns.
__declspec(naked) void __fastcall __security_check_cookie(uintptr_t /*cookie*/) {
  // clang-format off
  __asm {
    cmp ecx, __security_cookie
    jne overrun
    ret
  overrun:
    jmp StackOverrun
  }
  // clang-format on
}
#else
// -fstack-protector: the guard each protected frame keeps a copy of, and the
// routine the compiler calls when the copy no longer matches.
uintptr_t __stack_chk_guard;

[[noreturn]] void __stack_chk_fail() { StackOverrun(); }
#endif

}  // extern "C"

namespace runtime {

// Zero until the entry point sets it, which keeps it out of the image's
// initialised data; a guard of 0 would let a zeroed frame pass, so it never
// stays 0.
#if defined(_MSC_VER)
#define SETUP_STACK_GUARD __security_cookie
#else
#define SETUP_STACK_GUARD __stack_chk_guard
#endif

void InitializeStackGuard() {
  uintptr_t guard = Spread(os::StartupEntropy());
  if (guard == 0) guard = 0x2B992DDF;
  SETUP_STACK_GUARD = guard;
}

uintptr_t StackGuard() { return SETUP_STACK_GUARD; }

}  // namespace runtime
