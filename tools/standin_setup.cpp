// StandIn: takes the place of a release's setup program on sample media and
// records how it was started, so a test can check what the launcher passed on.
//
// Environment:
//   STANDIN_RECORD             file to write the record to: {"commandLine",
//                              "currentDirectory","modulePath","startupFlags",
//                              "showWindow","priorityClass","environment",
//                              "inheritedHandle","pid"}
//   STANDIN_SLEEP_MS           milliseconds to wait before recording and ending
//   STANDIN_EXIT_CODE          exit code, decimal (default 0)
//   STANDIN_GRANDCHILD_MS      start a grandchild first that lives this long
//   STANDIN_GRANDCHILD_RECORD  file the grandchild writes {"grandchild":true,"pid"} to
//   STANDIN_INHERITED_HANDLE   a handle value, decimal, that the caller made
//                              inheritable: "inheritedHandle" says whether
//                              writing to it worked here
//
// As a caller: StandIn.exe --start-inheriting "COMMAND_LINE" starts COMMAND_LINE
// with handle inheritance on and the write end of an inheritable pipe in
// STANDIN_INHERITED_HANDLE, waits for it, and writes {"exitCode","throughHandle"}
// (what came back through the pipe) to STANDIN_CALLER_RECORD; its exit code is
// the program's.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "escape.h"

namespace {

const wchar_t kGrandchildFlag[] = L"--grandchild";
const wchar_t kCallerFlag[] = L"--start-inheriting";
const char kThroughHandle[] = "written through the inherited handle";

// Empty when the variable is not set.
std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return std::wstring();
  return std::wstring(buffer, length);
}

DWORD Number(const std::wstring& text, DWORD fallback) {
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text.c_str(), &end, 10);
  return *end == L'\0' ? static_cast<DWORD>(value) : fallback;
}

std::wstring Json(const std::wstring& text) { return QuoteText(text, Escaping::kJson); }

void Complain(const std::wstring& what, DWORD error) {
  fwprintf(stderr, L"StandIn: %ls: error %lu\n", what.c_str(), error);
}

// Writes the record beside its final name and renames it into place, so a
// reader never sees half a record.
void WriteRecord(const std::wstring& path, const std::wstring& json) {
  std::string bytes;
  int size = WideCharToMultiByte(CP_UTF8, 0, json.data(), static_cast<int>(json.size()), nullptr, 0,
                                 nullptr, nullptr);
  bytes.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, json.data(), static_cast<int>(json.size()), &bytes[0], size,
                      nullptr, nullptr);
  std::wstring temporary = path + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Complain(L"cannot create " + temporary, GetLastError());
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) return Complain(L"cannot write " + temporary, error);
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    Complain(L"cannot rename " + temporary + L" to " + path, GetLastError());
}

// The grandchild outlives its parent; it must not start one of its own, so it
// gets its lifetime on the command line instead of from the environment.
void StartGrandchild(const std::wstring& milliseconds) {
  SetEnvironmentVariableW(L"STANDIN_GRANDCHILD_MS", nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + kGrandchildFlag + L" " +
                             std::to_wstring(Number(milliseconds, 0));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Neither inherited handles nor the console: the grandchild must not keep the
  // caller's output pipes open (Wine passes a console child the parent's
  // standard output whatever the handles say; a detached one gets none).
  if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process))
    return Complain(L"cannot start the grandchild", GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

int RunGrandchild(const wchar_t* milliseconds) {
  Sleep(Number(milliseconds, 0));
  std::wstring record = Variable(L"STANDIN_GRANDCHILD_RECORD");
  if (!record.empty())
    WriteRecord(record,
                L"{\"grandchild\":true,\"pid\":" + std::to_wstring(GetCurrentProcessId()) + L"}\n");
  return 0;
}

// Whether the handle the caller named is one this process really has: a
// value that was not inherited is invalid here, or another object.
std::wstring TryInheritedHandle() {
  std::wstring value = Variable(L"STANDIN_INHERITED_HANDLE");
  if (value.empty()) return L"null";
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(Number(value, 0)));
  DWORD written = 0;
  BOOL ok = WriteFile(handle, kThroughHandle, sizeof(kThroughHandle) - 1, &written, nullptr);
  return ok && written == sizeof(kThroughHandle) - 1 ? L"true" : L"false";
}

std::wstring EnvironmentJson() {
  std::wstring out = L"{";
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // "=C:"-style entries hold the per-drive current directories.
    const wchar_t* equals = wcschr(entry + 1, L'=');
    if (equals == nullptr) continue;
    if (out.size() > 1) out += L",";
    out += Json(std::wstring(entry, equals)) + L":" + Json(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  return out + L"}";
}

std::wstring RecordJson() {
  wchar_t directory[MAX_PATH * 4];
  DWORD length = GetCurrentDirectoryW(sizeof(directory) / sizeof(directory[0]), directory);
  if (length >= sizeof(directory) / sizeof(directory[0])) length = 0;
  wchar_t module[MAX_PATH * 4];
  DWORD moduleLength = GetModuleFileNameW(nullptr, module, sizeof(module) / sizeof(module[0]));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  return L"{\"commandLine\":" + Json(GetCommandLineW()) + L",\"currentDirectory\":" +
         Json(std::wstring(directory, length)) + L",\"modulePath\":" +
         Json(std::wstring(module, moduleLength)) + L",\"startupFlags\":" +
         std::to_wstring(startup.dwFlags) + L",\"showWindow\":" +
         std::to_wstring(startup.wShowWindow) + L",\"priorityClass\":" +
         std::to_wstring(GetPriorityClass(GetCurrentProcess())) + L",\"environment\":" +
         EnvironmentJson() + L",\"inheritedHandle\":" + TryInheritedHandle() + L",\"pid\":" +
         std::to_wstring(GetCurrentProcessId()) + L"}\n";
}

// The launcher's caller, as a deployment tool may be: it hands its child an
// inheritable handle and learns whether the setup program could use it.
int RunCaller(const wchar_t* commandLineText) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    Complain(L"cannot create a pipe", GetLastError());
    return 1;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableW(L"STANDIN_INHERITED_HANDLE",
                          std::to_wstring(reinterpret_cast<ULONG_PTR>(writeEnd)).c_str());
  std::wstring commandLine = commandLineText;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    DWORD error = GetLastError();
    Complain(L"cannot start " + commandLine, error);
    return static_cast<int>(error);
  }
  CloseHandle(writeEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Everything that was written is in the pipe by now; never block on it, as
  // a grandchild could still hold the write end.
  std::string through;
  DWORD available = 0;
  if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available != 0) {
    through.resize(available);
    DWORD read = 0;
    ReadFile(readEnd, &through[0], available, &read, nullptr);
    through.resize(read);
  }
  CloseHandle(readEnd);
  std::wstring record = Variable(L"STANDIN_CALLER_RECORD");
  if (!record.empty())
    WriteRecord(record, L"{\"exitCode\":" + std::to_wstring(exitCode) + L",\"throughHandle\":" +
                            Json(std::wstring(through.begin(), through.end())) + L"}\n");
  return static_cast<int>(exitCode);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && wcscmp(argv[1], kGrandchildFlag) == 0)
    return RunGrandchild(argc >= 3 ? argv[2] : L"0");
  if (argc == 3 && wcscmp(argv[1], kCallerFlag) == 0) return RunCaller(argv[2]);

  std::wstring grandchild = Variable(L"STANDIN_GRANDCHILD_MS");
  if (!grandchild.empty()) StartGrandchild(grandchild);

  Sleep(Number(Variable(L"STANDIN_SLEEP_MS"), 0));

  std::wstring record = Variable(L"STANDIN_RECORD");
  if (!record.empty()) WriteRecord(record, RecordJson());
  return static_cast<int>(Number(Variable(L"STANDIN_EXIT_CODE"), 0));
}
