// Stack probes that do not touch every page, for the harness to fail with:
// proof that StackProbeHarness catches a probe that is wrong. Each moves the
// stack pointer as the real one does (runtime/stack_probe.cpp).
//   SETUP_BROKEN_PROBE=1  touches nothing: the frame's first write is its own
//   SETUP_BROKEN_PROBE=2  steps two pages at a time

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
#else
#error "SETUP_BROKEN_PROBE must be 1 or 2"
#endif
  // clang-format on
}
