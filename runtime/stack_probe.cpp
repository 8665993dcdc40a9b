// runtime/: what stands in for the C runtime in an image that links none.
// The stack probe of the MSVC-ABI build; the MinGW builds link libgcc's.
//
// A compiler for the MSVC ABI calls _chkstk in the prologue of a function
// whose frame is over a page, as the launcher's buffers make theirs. Windows
// commits a thread's stack one page at a time through the guard page below
// the committed part: a frame that reached past the guard page would land in
// reserved memory and fault. The probe touches every page from the caller's
// stack pointer down to the frame's end, in order, and then moves the stack
// pointer there itself.
//
// In:  EAX the frame's size in bytes; [ESP] the return address.
// Out: ESP the caller's stack pointer less EAX, as if the caller had
//      subtracted it; ECX and EDX (a fastcall or thiscall function's
//      arguments) as they were; EAX and the flags changed.

extern "C" __declspec(naked) void __cdecl _chkstk() {
  // clang-format off
  __asm {
    push ecx
    // Where the return address goes: the bottom of the new frame, four bytes
    // lower, as ret takes them back.
    lea ecx, [esp + 4]
    sub ecx, eax
    jae fits
    // A frame larger than all memory below: probe towards 0, which faults.
    xor ecx, ecx
  fits:
    mov eax, esp
  next_page:
    sub eax, 0x1000
    cmp eax, ecx
    jb last_page
    test dword ptr [eax], eax
    jmp next_page
  last_page:
    // The page of the frame's bottom: the one below the last probed, or
    // that one again.
    test dword ptr [ecx], eax
    mov eax, esp
    mov esp, ecx
    mov ecx, [eax + 4]
    mov [esp], ecx
    mov ecx, [eax]
    ret
  }
  // clang-format on
}
