// StackProbeHarness: the MSVC build's stack probe, on a stack that grows as a
// Windows thread's stack does: one guard page at a time. A test-only image of
// the MSVC tree. Wine commits a thread's whole stack, so a probe that skips a
// page passes every other test there; here it faults.
//
// The harness reserves a region, commits its top pages, makes the page below
// them a guard page and calls functions whose frames reach far below, with
// the stack pointer switched to the region's top; then, on a region of one
// committed page, as a thread starts, with the stack pointer in that lowest
// committed page and the guard page right below it. A vectored handler does
// what Windows does for a thread's stack: a touch of the guard page leaves
// that page committed and makes the next one down the guard. A touch of
// anything below the guard page is an access violation.
//
// Exit codes: 0 every frame fitted; kSkippedAPage a touch below the guard
// page; kStackPointerMoved the stack pointer came back elsewhere; kLostArgument
// an argument passed in ECX or EDX did not survive the probe; kNoRegion the
// region could not be made.
#include <stdint.h>
#include <windows.h>

namespace {

constexpr uint32_t kSkippedAPage = 3;
constexpr uint32_t kStackPointerMoved = 4;
constexpr uint32_t kLostArgument = 5;
constexpr uint32_t kNoRegion = 6;

constexpr uint32_t kPage = 4096;
// The region: the committed top, one guard page, and reserved memory below.
constexpr uint32_t kRegionPages = 16;
constexpr uint32_t kCommittedPages = 3;

uintptr_t regionBase;
uintptr_t regionTop;

LONG CALLBACK GrowLikeAThreadStack(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  const uintptr_t address = record->ExceptionInformation[1];
  if (address < regionBase || address >= regionTop) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == STATUS_GUARD_PAGE_VIOLATION) {
    // The touch has made the page an ordinary one already.
    const uintptr_t page = address & ~static_cast<uintptr_t>(kPage - 1);
    // No frame here reaches the floor: a probe that does went past its frame.
    if (page == regionBase) ExitProcess(kSkippedAPage);
    VirtualAlloc(reinterpret_cast<void*>(page - kPage), kPage, MEM_COMMIT,
                 PAGE_READWRITE | PAGE_GUARD);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  ExitProcess(kSkippedAPage);
}

// Writes the first and the last byte of a buffer, in that order, as filling
// it from its start would. Called through a volatile pointer, so that the
// compiler must give each frame its whole buffer.
void TouchEnds(uint8_t* buffer, uint32_t size) {
  buffer[0] = 1;
  buffer[size - 1] = 2;
}
void (*volatile touchEnds)(uint8_t*, uint32_t) = TouchEnds;

// A frame of kPages pages whose bottom is touched first. fastcall: the
// arguments arrive in ECX and EDX, which the probe must leave as they were.
template <uint32_t kPages>
__declspec(noinline) uint32_t __fastcall Frame(uint32_t first, uint32_t second) {
  uint8_t buffer[kPages * kPage];
  touchEnds(buffer, sizeof(buffer));
  return first + second + buffer[0] + buffer[sizeof(buffer) - 1];
}

using FrameFunction = uint32_t(__fastcall*)(uint32_t, uint32_t);

uintptr_t savedStackPointer;
uintptr_t returnedStackPointer;
uint32_t returned;

uintptr_t startStackPointer;

// Calls frame with the stack pointer at startStackPointer.
void CallOnRegion(FrameFunction frame, uint32_t first, uint32_t second) {
  // clang-format off
  __asm {
    mov eax, frame
    mov ecx, first
    mov edx, second
    mov savedStackPointer, esp
    mov esp, startStackPointer
    call eax
    mov returned, eax
    mov returnedStackPointer, esp
    mov esp, savedStackPointer
  }
  // clang-format on
}

// A fresh region whose top `committed` pages are committed, with the guard
// page below them; the one before it stays reserved and unused.
void MakeRegion(uint32_t committed) {
  void* region = VirtualAlloc(nullptr, kRegionPages * kPage, MEM_RESERVE, PAGE_NOACCESS);
  if (region == nullptr) ExitProcess(kNoRegion);
  regionBase = reinterpret_cast<uintptr_t>(region);
  regionTop = regionBase + kRegionPages * kPage;
  const uintptr_t bottom = regionTop - committed * kPage;
  if (VirtualAlloc(reinterpret_cast<void*>(bottom), committed * kPage, MEM_COMMIT,
                   PAGE_READWRITE) == nullptr ||
      VirtualAlloc(reinterpret_cast<void*>(bottom - kPage), kPage, MEM_COMMIT,
                   PAGE_READWRITE | PAGE_GUARD) == nullptr)
    ExitProcess(kNoRegion);
}

void CallAndCheck(FrameFunction frame, uintptr_t stackPointer) {
  startStackPointer = stackPointer;
  CallOnRegion(frame, 0x1234567, 0x7654321);
  if (returnedStackPointer != stackPointer) ExitProcess(kStackPointerMoved);
  if (returned != 0x1234567 + 0x7654321 + 3) ExitProcess(kLostArgument);
}

}  // namespace

extern "C" void __cdecl HarnessEntry() {
  if (AddVectoredExceptionHandler(1, GrowLikeAThreadStack) == nullptr) ExitProcess(kNoRegion);

  // Each frame reaches past what the ones before it left committed: the
  // first just past the guard page, the last to two pages above the floor.
  MakeRegion(kCommittedPages);
  const FrameFunction frames[] = {Frame<kCommittedPages + 1>, Frame<kCommittedPages + 4>,
                                  Frame<kRegionPages - 3>};
  for (const FrameFunction frame : frames) CallAndCheck(frame, regionTop);

  // The caller halfway down the only committed page, the guard page right
  // below: the page just below the caller is the guard page, and a probe
  // that leaves it out touches reserved memory.
  MakeRegion(1);
  CallAndCheck(Frame<kCommittedPages + 1>, regionTop - kPage / 2);
  ExitProcess(0);
}
