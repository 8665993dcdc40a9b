// runtime/: what stands in for the C runtime in an image that links none.
// The stack protector's pieces that a program without a C runtime supplies
// itself: the guard value the compiler checks each protected frame against,
// and what happens when a frame was overrun.
#pragma once

#include <stdint.h>

// For a function that must not carry the check: the entry point, where the
// guard changes, so that a frame entered before would fail it on return.
// Neither compiler inlines a checked function into one marked so.
#if defined(__GNUC__) || defined(__clang__)
#define SETUP_NO_STACK_CHECK __attribute__((no_stack_protector))
#else
#define SETUP_NO_STACK_CHECK __declspec(safebuffers)
#endif

namespace runtime {

// Sets the guard from StartupEntropy. Called first thing in the entry point.
void InitializeStackGuard();

// The guard's current value (for tests of the initialisation).
uintptr_t StackGuard();

}  // namespace runtime
