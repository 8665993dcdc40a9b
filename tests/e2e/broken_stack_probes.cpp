// Stack probes that do not touch every page, for the harness to fail with:
// proof that StackProbeHarness catches a probe that is wrong. Each moves the
// stack pointer as the real one does (runtime/stack_probe.cpp).
//   SETUP_BROKEN_PROBE=1  touches nothing: the frame's first write is its own
//   SETUP_BROKEN_PROBE=2  steps two pages at a time
//   SETUP_BROKEN_PROBE=3  leaves out the page right below the caller, then
//                         steps one page at a time

extern "C" __declspec(naked) void __cdecl _chkstk() {
  // clang-format off
#if SETUP_BROKEN_PROBE == 1
  __asm {
    push ecx
    lea ecx, [esp + 8]
    sub ecx, eax
    mov eax, esp
    mov esp, ecx
    mov ecx, [eax]
    jmp dword ptr [eax + 4]
  }
#elif SETUP_BROKEN_PROBE == 2
  __asm {
    push ecx
    lea ecx, [esp + 4]
    sub ecx, eax
    mov eax, esp
  next_pages:
    sub eax, 0x2000
    cmp eax, ecx
    jb last_page
    test dword ptr [eax], eax
    jmp next_pages
  last_page:
    test dword ptr [ecx], eax
    mov eax, esp
    mov esp, ecx
    mov ecx, [eax + 4]
    mov [esp], ecx
    mov ecx, [eax]
    ret
  }
#elif SETUP_BROKEN_PROBE == 3
  __asm {
    push ecx
    lea ecx, [esp + 4]
    sub ecx, eax
    mov eax, esp
    sub eax, 0x1000
  next_page:
    sub eax, 0x1000
    cmp eax, ecx
    jb last_page
    test dword ptr [eax], eax
    jmp next_page
  last_page:
    test dword ptr [ecx], eax
    mov eax, esp
    mov esp, ecx
    mov ecx, [eax + 4]
    mov [esp], ecx
    mov ecx, [eax]
    ret
  }
#else
#error "SETUP_BROKEN_PROBE must be 1, 2 or 3"
#endif
  // clang-format on
}
