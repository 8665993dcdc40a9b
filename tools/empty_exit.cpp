// EmptyExit: a process that does nothing but end, built like Setup.exe (no C
// runtime, GUI subsystem), so the start-up benchmark can subtract what merely
// starting a process costs.
#include <windows.h>

extern "C" void __cdecl EmptyEntry() { ExitProcess(0); }
