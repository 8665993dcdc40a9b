// TraceViewer: starts a program as its debugger and prints what it sends to
// the debugger output, one record per line, as the records arrive.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "escape.h"

namespace {

constexpr DWORD kUsageError = 2;
constexpr DWORD kDefaultTimeoutSeconds = 120;
// A 64-bit debugger of a 32-bit program sees the 32-bit loader's breakpoint
// with this code as well.
constexpr DWORD kWow64Breakpoint = 0x4000001F;

const wchar_t kUsage[] =
    L"usage: TraceViewer.exe [--json] [--timeout SECONDS] [--cwd DIR] -- COMMAND_LINE\n"
    L"  The text after \"-- \" is the command line, exactly as written. When a single\n"
    L"  argument follows that names no existing file, that argument is the command line\n"
    L"  (a whole command line handed over as one argument, as wine or a script does).\n";

struct Options {
  bool json = false;
  DWORD timeoutSeconds = kDefaultTimeoutSeconds;
  const wchar_t* currentDirectory = nullptr;
  std::wstring commandLine;
};

void WriteText(DWORD stdHandle, const std::wstring& text) {
  HANDLE out = GetStdHandle(stdHandle);
  DWORD written = 0;
  DWORD mode = 0;
  // A console shows UTF-16 as it is; bytes would go through its code page.
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                      nullptr, nullptr);
  // Unbuffered: a reader sees every record as soon as it is written.
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Complain(const std::wstring& message) { WriteText(STD_ERROR_HANDLE, message + L"\n"); }

std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[256];
  va_list args;
  va_start(args, format);
  vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
  va_end(args);
  return buffer;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Finds the first standalone "--" in the raw command line, splitting it the
// way the C runtime splits argv, and returns the text after it and one blank.
const wchar_t* FindCommandTail(const wchar_t* p) {
  // The program's name: backslashes carry no meaning in it.
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
  }
  while (*p && !IsBlank(*p)) ++p;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) return nullptr;
    const wchar_t* start = p;
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
      if (*p == L'\\') {
        size_t count = 0;
        for (; *p == L'\\'; ++p) ++count;
        if (*p == L'"' && count % 2 == 1) ++p;  // an escaped quote is plain text
      } else if (*p == L'"' && quoted && p[1] == L'"') {
        p += 2;
      } else {
        if (*p == L'"') quoted = !quoted;
        ++p;
      }
    }
    if (p - start == 2 && start[0] == L'-' && start[1] == L'-') return IsBlank(*p) ? p + 1 : p;
  }
}

bool ParseSeconds(const wchar_t* text, DWORD* seconds) {
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text, &end, 10);
  if (end == text || *end != L'\0' || value == 0 || value > 24UL * 3600) return false;
  *seconds = static_cast<DWORD>(value);
  return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  int separator = 1;
  for (; separator < argc && wcscmp(argv[separator], L"--") != 0; ++separator) {
    const wchar_t* arg = argv[separator];
    bool hasValue = separator + 1 < argc;
    if (wcscmp(arg, L"--json") == 0) {
      options->json = true;
    } else if (wcscmp(arg, L"--timeout") == 0 && hasValue) {
      if (!ParseSeconds(argv[++separator], &options->timeoutSeconds)) return false;
    } else if (wcscmp(arg, L"--cwd") == 0 && hasValue) {
      options->currentDirectory = argv[++separator];
    } else {
      return false;
    }
  }
  const wchar_t* tail = FindCommandTail(GetCommandLineW());
  if (separator >= argc - 1 || tail == nullptr || *tail == L'\0') return false;
  options->commandLine = tail;
  // A caller outside Windows (wine, a script) often hands the whole command
  // line over as one argument, which arrives wrapped in quotes; a quoted
  // program name alone, on the other hand, names a file.
  const wchar_t* only = argv[separator + 1];
  if (separator == argc - 2 && GetFileAttributesW(only) == INVALID_FILE_ATTRIBUTES)
    options->commandLine = only;
  return true;
}

// The debuggee's string, in UTF-16 whichever form it was sent in.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  size_t unit = info.fUnicode ? sizeof(wchar_t) : sizeof(char);
  std::vector<char> bytes(info.nDebugStringLength * unit);
  SIZE_T read = 0;
  if (bytes.empty() ||
      !ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &read))
    return std::wstring();
  std::wstring text;
  if (info.fUnicode) {
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), read / sizeof(wchar_t));
  } else {
    int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(read), nullptr, 0);
    text.resize(static_cast<size_t>(size));
    if (size > 0)
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(read), &text[0], size);
  }
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Windows 10 and later hand a debugger the UTF-16 form of OutputDebugStringW
// only when it waits with WaitForDebugEventEx; older Windows lack that call.
using WaitFunction = BOOL(WINAPI*)(DEBUG_EVENT*, DWORD);

WaitFunction FindWaitFunction() {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WaitForDebugEventEx");
  return found ? reinterpret_cast<WaitFunction>(reinterpret_cast<void (*)()>(found))
               : &WaitForDebugEvent;
}

class Viewer {
 public:
  Viewer(const Options& options, const PROCESS_INFORMATION& process)
      : options_(options), process_(process) {}

  // Runs the debug loop until the debuggee ends; returns the viewer's exit code.
  DWORD Run() {
    // GetTickCount, not GetTickCount64, so that the viewer runs on XP too;
    // unsigned differences survive its wrap-around.
    const DWORD start = GetTickCount();
    const DWORD limit = options_.timeoutSeconds * 1000;
    for (;;) {
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= limit) return TimeUp();
      DEBUG_EVENT event;
      if (!wait_(&event, limit - elapsed)) {
        DWORD error = GetLastError();
        if (error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT) continue;
        Complain(Format(L"TraceViewer: waiting for the program failed: error %lu", error));
        TerminateProcess(process_.hProcess, 1);
        return error;
      }
      DWORD status = Dispatch(event);
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
      if (exited_) return exitCode_;
    }
  }

 private:
  DWORD Dispatch(const DEBUG_EVENT& event) {
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        if (options_.json)
          Print(Format(L"{\"event\":\"start\",\"pid\":%lu,\"tid\":%lu}", event.dwProcessId,
                       event.dwThreadId));
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        return HandleException(event.u.Exception);
      case OUTPUT_DEBUG_STRING_EVENT:
        PrintRecord(event, ReadDebugString(process_.hProcess, event.u.DebugString));
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        if (event.dwProcessId == process_.dwProcessId) {
          exited_ = true;
          exitCode_ = event.u.ExitProcess.dwExitCode;
          Print(options_.json ? Format(L"{\"event\":\"exit\",\"code\":%lu}", exitCode_)
                              : Format(L"-- exit code %lu", exitCode_));
        }
        break;
    }
    return DBG_CONTINUE;
  }

  DWORD HandleException(const EXCEPTION_DEBUG_INFO& info) {
    DWORD code = info.ExceptionRecord.ExceptionCode;
    // The loader stops once at start for the debugger; that stop is ours.
    if (code == EXCEPTION_BREAKPOINT && !sawBreakpoint_) {
      sawBreakpoint_ = true;
      return DBG_CONTINUE;
    }
    if (code == kWow64Breakpoint && !sawWow64Breakpoint_) {
      sawWow64Breakpoint_ = true;
      return DBG_CONTINUE;
    }
    // Everything else belongs to the program: first its own handlers, and when
    // none takes it, it ends the process as it would without a debugger.
    if (!info.dwFirstChance)
      Complain(Format(L"TraceViewer: unhandled exception 0x%08lX at 0x%p", code,
                      info.ExceptionRecord.ExceptionAddress));
    return DBG_EXCEPTION_NOT_HANDLED;
  }

  void PrintRecord(const DEBUG_EVENT& event, const std::wstring& text) {
    if (options_.json)
      Print(Format(L"{\"pid\":%lu,\"tid\":%lu,\"text\":", event.dwProcessId, event.dwThreadId) +
            QuoteText(text, Escaping::kJson) + L"}");
    else
      Print(QuoteText(text, Escaping::kReadable));
  }

  void Print(const std::wstring& line) { WriteText(STD_OUTPUT_HANDLE, line + L"\n"); }

  DWORD TimeUp() {
    Complain(Format(L"TraceViewer: time limit of %lu s reached; ending the program",
                    options_.timeoutSeconds));
    TerminateProcess(process_.hProcess, ERROR_TIMEOUT);
    // Let the process finish dying before the viewer goes, so whoever waits
    // for the viewer finds the program gone too.
    const DWORD start = GetTickCount();
    DEBUG_EVENT event;
    while (!exited_ && GetTickCount() - start < 5000 && wait_(&event, 500)) {
      if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT &&
          event.dwProcessId == process_.dwProcessId)
        exited_ = true;
      else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT &&
               event.u.CreateProcessInfo.hFile)
        CloseHandle(event.u.CreateProcessInfo.hFile);
      else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
        CloseHandle(event.u.LoadDll.hFile);
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    }
    return ERROR_TIMEOUT;
  }

  const Options& options_;
  const PROCESS_INFORMATION& process_;
  const WaitFunction wait_ = FindWaitFunction();
  bool sawBreakpoint_ = false;
  bool sawWow64Breakpoint_ = false;
  bool exited_ = false;
  DWORD exitCode_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    WriteText(STD_ERROR_HANDLE, kUsage);
    return kUsageError;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::vector<wchar_t> commandLine(options.commandLine.begin(), options.commandLine.end());
  commandLine.push_back(L'\0');
  // No handle inheritance: a program that outlives the viewer must not keep
  // the viewer's output pipes open.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, options.currentDirectory, &startup, &process)) {
    DWORD error = GetLastError();
    Complain(L"TraceViewer: cannot start " + options.commandLine + Format(L": error %lu", error));
    return static_cast<int>(error != 0 ? error : 1);
  }
  DWORD exitCode = Viewer(options, process).Run();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
