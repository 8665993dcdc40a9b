// The one seam between the launcher and Windows.
//
// Two implementations stand behind these declarations: os_win32.cpp makes the
// real calls, os_sim.cpp is a simulated Windows for host tests. Nothing else in
// the launcher includes windows.h. Each function is a thin stand-in for the
// Windows call named in its comment and keeps that call's failure convention.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace os {

// UTF-16 code units, handed unchanged to the W functions.
using Char = char16_t;
using Handle = void*;
using Key = void*;

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorMoreData = 234;

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kKeyWow6464Key = 0x0100;
constexpr uint32_t kKeyWow6432Key = 0x0200;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

constexpr uint16_t kArchitectureIntel = 0;
constexpr uint16_t kArchitectureIa64 = 6;
constexpr uint16_t kArchitectureAmd64 = 9;

constexpr int kShowDefault = 10;

struct LocalTime {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

struct ChildProcess {
  Handle process;
  Handle thread;
};

// Start-up.
const Char* ReadCommandLine();                    // GetCommandLineW
void* ModuleInstance();                           // the image's own base address
int StartupShowCommand();                         // GetStartupInfoW's show value, or kShowDefault
[[noreturn]] void EndProcess(uint32_t exitCode);  // ExitProcess

// Kernel services.
uint16_t NativeProcessorArchitecture();  // GetNativeSystemInfo
// GetFullPathNameW: the length written without the terminator; the size
// needed, terminator included, when the buffer is too small; 0 on failure.
uint32_t ResolveFullPath(const Char* path, uint32_t capacity, Char* buffer);
bool PathExists(const Char* path);  // GetFileAttributesW, file or directory
// CreateProcessW with no security attributes, the launcher's environment and
// current directory, and a zeroed STARTUPINFOW whose size field is set.
// The command line may be modified by the call. False on failure.
bool StartProcess(const Char* application, Char* commandLine, bool inheritHandles,
                  uint32_t creationFlags, ChildProcess* child);
uint32_t WaitForProcess(Handle process);  // WaitForSingleObject, INFINITE
bool CloseObject(Handle handle);          // CloseHandle
uint32_t LastError();                     // GetLastError
LocalTime ReadLocalTime();                // GetLocalTime
uint32_t CurrentThreadId();               // GetCurrentThreadId
void SendDebugOutput(const Char* text);   // OutputDebugStringW

// Registry services on HKEY_LOCAL_MACHINE; each returns a Windows status.
int32_t OpenLocalMachineKey(const Char* subKey, uint32_t access, Key* key);  // RegOpenKeyExW
// RegQueryValueExW without the type: byteSize is in and out, in bytes.
int32_t QueryValue(Key key, const Char* name, void* data, uint32_t* byteSize);
int32_t CloseKey(Key key);  // RegCloseKey

}  // namespace os
