// TraceViewer: starts a program as its debugger and prints what it sends to
// the debugger output, one record per line, as the records arrive.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "console.h"
#include "escape.h"

namespace {

// The viewer's own outcomes, in one block that fits the low byte Wine hands
// to Linux and lies apart from the codes Setup.exe returns. A program can
// still end with one of them itself; the closing record tells which it was.
constexpr DWORD kUsageError = 120;
constexpr DWORD kTraceFileError = 121;
constexpr DWORD kStartError = 122;
constexpr DWORD kDebugError = 123;
constexpr DWORD kTimeUp = 124;

// Without --timeout the viewer waits as long as the program runs: a
// deployment's install takes what it takes, and a limit that ends it half-way
// does more harm than a viewer that waits.
constexpr DWORD kNoTimeLimit = 0;
constexpr unsigned long long kMaxTimeoutSeconds = 24 * 3600;
// A 64-bit debugger of a 32-bit program sees the 32-bit loader's breakpoint
// with this code as well.
constexpr DWORD kWow64Breakpoint = 0x4000001F;

const wchar_t kSynopsis[] =
    L"usage: TraceViewer.exe [--json] [--out FILE] [--timeout SECONDS] [--cwd DIR] -- "
    L"COMMAND_LINE\n";

const wchar_t kUsage[] =
    L"       TraceViewer.exe --help\n"
    L"Starts COMMAND_LINE as a debuggee and prints each OutputDebugString record as it\n"
    L"arrives, in quotation marks with control characters escaped, then a closing record.\n"
    L"The first record, once the program has started, says when (local time with its\n"
    L"offset from UTC) and on which computer.\n"
    L"  --json             one JSON object per record instead\n"
    L"  --out FILE         also append every record to FILE (UTF-8, CR LF), written as it\n"
    L"                     arrives; FILE is created if missing and never truncated\n"
    L"  --timeout SECONDS  time limit, 1 to 86400 (default: none, the viewer waits as long\n"
    L"                     as the program runs). When it runs out the viewer ends the\n"
    L"                     program (its exit code is then 1460); what the program started\n"
    L"                     is neither ended nor waited for\n"
    L"  --cwd DIR          the program's current directory (default: the viewer's)\n"
    L"The text after \"-- \" is the command line, exactly as written. When a single\n"
    L"argument follows that names no existing file, that argument is the command line\n"
    L"(a whole command line handed over as one argument, as wine or a script does).\n"
    L"Exit code: the program's own when it ended by itself, otherwise the viewer's:\n"
    L"  120 an option or its value is wrong    123 debugging the program failed\n"
    L"  121 FILE cannot be opened or written   124 the time limit ran out\n"
    L"  122 the program cannot be started\n"
    L"A program that ends with 120 to 124 itself looks the same: the closing record\n"
    L"(\"-- exit code N\", or \"event\":\"exit\" with --json) says it did.\n";

struct Options {
  bool json = false;
  bool help = false;
  DWORD timeoutSeconds = kNoTimeLimit;
  std::wstring currentDirectory;
  std::wstring outFile;
  std::wstring commandLine;
};

// Why the viewer ended without the program's own exit code.
struct Failure {
  DWORD exitCode = 0;
  std::wstring message;
  DWORD windowsError = 0;
};

std::wstring Quote(const std::wstring& text) { return QuoteText(text, Escaping::kReadable); }

Failure WindowsFailure(DWORD exitCode, const std::wstring& what, DWORD error) {
  return {exitCode, what + L": " + WindowsErrorText(error), error};
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  return length != 0 && length < MAX_PATH * 4 ? std::wstring(buffer, length) : path;
}

std::wstring ParentFolder(const std::wstring& path) {
  std::wstring full = FullPath(path);
  size_t cut = full.find_last_of(L"\\/");
  return cut == std::wstring::npos ? full : full.substr(0, cut);
}

// The local time as ISO 8601 with its offset from UTC, daylight saving
// included when in effect, so that runs appended to one file can be placed in
// time wherever they ran. Time and offset come from one reading of the clock
// and one of the zone, so the two always agree, even at a change of the clock.
std::wstring LocalTimeText() {
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  TIME_ZONE_INFORMATION zone;
  const DWORD which = GetTimeZoneInformation(&zone);
  // Without a time zone the offset is unknown: UTC, said as such.
  LONG bias = which == TIME_ZONE_ID_INVALID ? 0 : zone.Bias;  // minutes west of UTC
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  ULARGE_INTEGER units;
  units.LowPart = utc.dwLowDateTime;
  units.HighPart = utc.dwHighDateTime;
  units.QuadPart -= static_cast<LONGLONG>(bias) * 60 * 10000000;
  const FILETIME local = {units.LowPart, units.HighPart};
  SYSTEMTIME time;
  if (!FileTimeToSystemTime(&local, &time)) return std::wstring();
  const LONG minutes = bias < 0 ? -bias : bias;
  wchar_t text[40];
  swprintf(text, 40, L"%04u-%02u-%02uT%02u:%02u:%02u.%03u%ls%02ld:%02ld", time.wYear, time.wMonth,
           time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds,
           bias > 0 ? L"-" : L"+", minutes / 60, minutes % 60);
  return text;
}

// The NetBIOS name (upper case, at most 15 characters), as %COMPUTERNAME%
// has it; empty when Windows cannot say.
std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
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

// --help and --json count wherever they stand before "--", so that a mistake
// elsewhere is still reported in the form that was asked for.
void ScanFlags(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i < argc && wcscmp(argv[i], L"--") != 0; ++i) {
    if (wcscmp(argv[i], L"--help") == 0 || wcscmp(argv[i], L"-h") == 0 ||
        wcscmp(argv[i], L"/?") == 0)
      options->help = true;
    if (wcscmp(argv[i], L"--json") == 0) options->json = true;
  }
}

// Reads the option at argv[*index] and its value; returns what is wrong
// with them, or nothing.
std::wstring ParseOption(int argc, wchar_t** argv, int* index, Options* options) {
  const std::wstring option = argv[*index];
  if (option == L"--json") return std::wstring();
  std::wstring* text = option == L"--cwd"   ? &options->currentDirectory
                       : option == L"--out" ? &options->outFile
                                            : nullptr;
  if (text == nullptr && option != L"--timeout")
    return option.size() > 1 && option[0] == L'-'
               ? L"unknown option " + Quote(option)
               : Quote(option) + L" is not an option; the command line follows \"--\"";
  if (*index + 1 >= argc || wcscmp(argv[*index + 1], L"--") == 0) return option + L" needs a value";
  const std::wstring value = argv[++*index];
  if (text == nullptr) {
    unsigned long long seconds = 0;
    if (!ParseDecimal(value, kMaxTimeoutSeconds, &seconds) || seconds == 0)
      return L"--timeout " + Quote(value) + L": not a whole number of seconds from 1 to " +
             std::to_wstring(kMaxTimeoutSeconds);
    options->timeoutSeconds = static_cast<DWORD>(seconds);
    return std::wstring();
  }
  if (value.empty()) return option + L" needs a value, not an empty text";
  if (!text->empty()) return option + L" is given twice";
  *text = value;
  return std::wstring();
}

// Returns the first thing wrong with the viewer's own arguments, or nothing.
// It reads on after a mistake, so that a later --out still gets the record.
std::wstring ParseOptions(int argc, wchar_t** argv, Options* options) {
  std::wstring mistake;
  int separator = 1;
  for (; separator < argc && wcscmp(argv[separator], L"--") != 0; ++separator) {
    std::wstring found = ParseOption(argc, argv, &separator, options);
    if (mistake.empty()) mistake = found;
  }
  if (!mistake.empty()) return mistake;
  if (separator >= argc) return L"no command line: it follows \"--\"";
  const wchar_t* tail = FindCommandTail(GetCommandLineW());
  if (separator >= argc - 1 || tail == nullptr || *tail == L'\0')
    return L"no command line after \"--\"";
  options->commandLine = tail;
  // A caller outside Windows (wine, a script) often hands the whole command
  // line over as one argument, which arrives wrapped in quotes; a quoted
  // program name alone, on the other hand, names a file.
  const wchar_t* only = argv[separator + 1];
  if (separator == argc - 2 && GetFileAttributesW(only) == INVALID_FILE_ATTRIBUTES)
    options->commandLine = only;
  return std::wstring();
}

// CreateProcessW says only "error 267" for a --cwd that is not there.
std::wstring CheckCurrentDirectory(const std::wstring& folder) {
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return L"--cwd: the folder " + Quote(FullPath(folder)) + L" does not exist";
    return L"--cwd " + Quote(folder) + L": " + WindowsErrorText(error);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return L"--cwd: " + Quote(FullPath(folder)) + L" is not a folder";
  return std::wstring();
}

// Where the records go: standard output and, with --out, the end of a file.
class Records {
 public:
  explicit Records(bool json) : json_(json) {}
  ~Records() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  bool json() const { return json_; }

  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end,
  // even with another writer at the same file; nothing is ever truncated.
  bool OpenFile(const std::wstring& path, Failure* failure) {
    file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) {
      path_ = path;
      return true;
    }
    DWORD error = GetLastError();
    // A folder opened as a file fails with access denied, which would send
    // the user looking for a permission instead of a file name.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (error == ERROR_PATH_NOT_FOUND)
      *failure = {kTraceFileError,
                  L"--out: the folder " + Quote(ParentFolder(path)) + L" does not exist", error};
    else if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
             (attributes & FILE_ATTRIBUTE_DIRECTORY))
      *failure = {kTraceFileError,
                  L"--out " + Quote(path) +
                      L" is a folder; --out names a file, which the records are appended to",
                  error};
    else
      *failure = WindowsFailure(kTraceFileError,
                                L"--out " + Quote(path) + L": cannot open it for appending", error);
    return false;
  }

  // The file gets each record on its own, at once: a viewer that is ended
  // still leaves on disk every record it got.
  void Write(const std::wstring& line) {
    WriteStandard(STD_OUTPUT_HANDLE, line + L"\n");
    if (file_ == INVALID_HANDLE_VALUE) return;
    if (!WriteText(file_, line + L"\r\n")) {
      // A trace that cannot be kept does not change the install's outcome:
      // the program runs on and its exit code stays the viewer's.
      WriteStandard(STD_ERROR_HANDLE, L"TraceViewer: --out " + Quote(path_) +
                                          L": cannot write to it, no more records go there: " +
                                          WindowsErrorText(GetLastError()) + L"\n");
      CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
    }
  }

  // Readers that match "-- start pid N \"COMMAND_LINE\"" keep working: when
  // and where come after it.
  void Start(DWORD pid, DWORD tid, const std::wstring& commandLine) {
    const std::wstring time = LocalTimeText();
    const std::wstring computer = ComputerName();
    Write(json_ ? L"{\"event\":\"start\",\"pid\":" + std::to_wstring(pid) + L",\"tid\":" +
                      std::to_wstring(tid) + L",\"commandLine\":" +
                      QuoteText(commandLine, Escaping::kJson) + L",\"localTime\":" +
                      QuoteText(time, Escaping::kJson) + L",\"computer\":" +
                      QuoteText(computer, Escaping::kJson) + L"}"
                : L"-- start pid " + std::to_wstring(pid) + L" " + Quote(commandLine) + L" at " +
                      time + L" on " + Quote(computer));
  }

  void Text(DWORD pid, DWORD tid, const std::wstring& text) {
    Write(json_ ? L"{\"pid\":" + std::to_wstring(pid) + L",\"tid\":" + std::to_wstring(tid) +
                      L",\"text\":" + QuoteText(text, Escaping::kJson) + L"}"
                : Quote(text));
  }

  // The closing records: exactly one of these ends every run.
  DWORD Exit(DWORD code) {
    Write(json_ ? L"{\"event\":\"exit\",\"code\":" + std::to_wstring(code) + L"}"
                : L"-- exit code " + std::to_wstring(code));
    return code;
  }

  DWORD TimeUp(DWORD seconds, const std::wstring& message) {
    WriteStandard(STD_ERROR_HANDLE, L"TraceViewer: " + message + L"\n");
    Write(json_ ? L"{\"event\":\"timeout\",\"code\":" + std::to_wstring(kTimeUp) +
                      L",\"seconds\":" + std::to_wstring(seconds) + L",\"message\":" +
                      QuoteText(message, Escaping::kJson) + L"}"
                : L"-- " + message + L" (exit code " + std::to_wstring(kTimeUp) + L")");
    return kTimeUp;
  }

  DWORD Fail(const Failure& failure) {
    WriteStandard(STD_ERROR_HANDLE, L"TraceViewer: " + failure.message + L"\n");
    if (failure.exitCode == kUsageError)
      WriteStandard(STD_ERROR_HANDLE, std::wstring(kSynopsis) + L"  (--help tells more)\n");
    std::wstring json = L"{\"event\":\"error\",\"code\":" + std::to_wstring(failure.exitCode) +
                        L",\"message\":" + QuoteText(failure.message, Escaping::kJson);
    if (failure.windowsError != 0)
      json += L",\"windowsError\":" + std::to_wstring(failure.windowsError);
    Write(json_ ? json + L"}"
                : L"-- error: " + failure.message + L" (exit code " +
                      std::to_wstring(failure.exitCode) + L")");
    return failure.exitCode;
  }

 private:
  const bool json_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
};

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
  Viewer(const Options& options, const PROCESS_INFORMATION& process, Records* records)
      : options_(options), process_(process), records_(*records) {}

  // Runs the debug loop until the debuggee ends; returns the viewer's exit code.
  DWORD Run() {
    // GetTickCount, not GetTickCount64, so that the viewer runs on XP too;
    // unsigned differences survive its wrap-around.
    const DWORD start = GetTickCount();
    const DWORD limit = options_.timeoutSeconds * 1000;
    for (;;) {
      DWORD wait = INFINITE;
      if (options_.timeoutSeconds != kNoTimeLimit) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limit) return TimeUp();
        wait = limit - elapsed;
      }
      DEBUG_EVENT event;
      if (!wait_(&event, wait)) {
        DWORD error = GetLastError();
        if (error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT) continue;
        TerminateProcess(process_.hProcess, 1);
        return records_.Fail(WindowsFailure(
            kDebugError, L"waiting for the program failed; the program was ended", error));
      }
      DWORD status = Dispatch(event);
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
      if (exited_) return records_.Exit(exitCode_);
    }
  }

 private:
  DWORD Dispatch(const DEBUG_EVENT& event) {
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        records_.Start(event.dwProcessId, event.dwThreadId, options_.commandLine);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        return HandleException(event.u.Exception);
      case OUTPUT_DEBUG_STRING_EVENT:
        records_.Text(event.dwProcessId, event.dwThreadId,
                      ReadDebugString(process_.hProcess, event.u.DebugString));
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        if (event.dwProcessId == process_.dwProcessId) {
          exited_ = true;
          exitCode_ = event.u.ExitProcess.dwExitCode;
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
    if (!info.dwFirstChance) {
      wchar_t text[128];
      swprintf(text, 128, L"TraceViewer: unhandled exception 0x%08lX at 0x%p\n", code,
               info.ExceptionRecord.ExceptionAddress);
      WriteStandard(STD_ERROR_HANDLE, text);
    }
    return DBG_EXCEPTION_NOT_HANDLED;
  }

  // Only the program itself is ended: what it started runs on, as it would
  // after the program ended by itself (a setup program half-way through its
  // work is not the viewer's to stop).
  DWORD TimeUp() {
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
    return records_.TimeUp(
        options_.timeoutSeconds,
        L"time limit of " + std::to_wstring(options_.timeoutSeconds) +
            L" s reached; the program was ended with exit code 1460, what it started was left "
            L"running");
  }

  const Options& options_;
  const PROCESS_INFORMATION& process_;
  Records& records_;
  const WaitFunction wait_ = FindWaitFunction();
  bool sawBreakpoint_ = false;
  bool sawWow64Breakpoint_ = false;
  bool exited_ = false;
  DWORD exitCode_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  ScanFlags(argc, argv, &options);
  if (options.help) {
    WriteStandard(STD_OUTPUT_HANDLE, std::wstring(kSynopsis) + kUsage);
    return 0;
  }
  Records records(options.json);
  Failure failure;
  std::wstring mistake = ParseOptions(argc, argv, &options);
  // A deployment tool may keep nothing but the file: the mistake goes there
  // too when the file itself is fine.
  if (!mistake.empty()) {
    if (!options.outFile.empty()) records.OpenFile(options.outFile, &failure);
    return static_cast<int>(records.Fail({kUsageError, mistake, 0}));
  }
  if (!options.outFile.empty() && !records.OpenFile(options.outFile, &failure))
    return static_cast<int>(records.Fail(failure));
  if (!options.currentDirectory.empty()) {
    mistake = CheckCurrentDirectory(options.currentDirectory);
    if (!mistake.empty()) return static_cast<int>(records.Fail({kUsageError, mistake, 0}));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::vector<wchar_t> commandLine(options.commandLine.begin(), options.commandLine.end());
  commandLine.push_back(L'\0');
  // No handle inheritance: a program that outlives the viewer must not keep
  // the viewer's output pipes open, nor its trace file.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr,
                      options.currentDirectory.empty() ? nullptr : options.currentDirectory.c_str(),
                      &startup, &process)) {
    DWORD error = GetLastError();
    return static_cast<int>(
        records.Fail(WindowsFailure(kStartError, L"cannot start " + Quote(options.commandLine),
                                    error != 0 ? error : ERROR_GEN_FAILURE)));
  }
  DWORD exitCode = Viewer(options, process, &records).Run();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
