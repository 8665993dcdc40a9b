// StartBench: compares how long two programs take from CreateProcessW until
// they have ended. It runs inside Windows (or Wine), so the cost of starting
// the Windows environment itself stays out of the numbers.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kUsage[] =
    L"usage: StartBench.exe [--runs N] [--warmup W] [--cwd DIR] --a \"CMDLINE_A\" --b "
    L"\"CMDLINE_B\"\n";

// The pointers borrow from argv and own nothing; a and b stay null until given, which is how
// ParseOptions notices a missing one.
struct Options {
  unsigned runs = 30;
  unsigned warmup = 3;
  const wchar_t* currentDirectory = nullptr;
  const wchar_t* a = nullptr;
  const wchar_t* b = nullptr;
};

bool ParseCount(const wchar_t* text, unsigned* count) {
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text, &end, 10);
  // Text without digits leaves end at text, and "30x" leaves it at the x; both are refused, and
  // *count then keeps its old value.
  if (end == text || *end != L'\0' || value > 100000) return false;
  *count = static_cast<unsigned>(value);
  return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    // Arguments are read as name and value pairs, so a name standing last has no value and is
    // refused.
    if (i + 1 >= argc) return false;
    const wchar_t* name = argv[i];
    const wchar_t* value = argv[++i];
    if (wcscmp(name, L"--runs") == 0) {
      // Zero runs would leave the vectors empty, and Percentile, Minimum and Maximum all need at
      // least one value. Zero warm-ups are fine.
      if (!ParseCount(value, &options->runs) || options->runs == 0) return false;
    } else if (wcscmp(name, L"--warmup") == 0) {
      if (!ParseCount(value, &options->warmup)) return false;
    } else if (wcscmp(name, L"--cwd") == 0) {
      options->currentDirectory = value;
    } else if (wcscmp(name, L"--a") == 0) {
      options->a = value;
    } else if (wcscmp(name, L"--b") == 0) {
      options->b = value;
    } else {
      return false;
    }
  }
  return options->a != nullptr && options->b != nullptr;
}

// Milliseconds from just before CreateProcessW until the process has ended;
// negative when it could not be started.
double TimeOneRun(const wchar_t* commandLine, const wchar_t* currentDirectory) {
  // CreateProcessW may write into the command line.
  std::wstring buffer = commandLine;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  // The clock starts after the string copy and structure setup, so neither is timed.
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr, currentDirectory,
                      &startup, &process)) {
    fwprintf(stderr, L"StartBench: cannot start %ls: error %lu\n", commandLine, GetLastError());
    return -1;
  }
  // Waits for the started process only; children it leaves running are not part of the time.
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Ticks to milliseconds: 250000 ticks at 10000000 per second give 25 ms.
  return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

// Linear interpolation between the two nearest ranks.
double Percentile(std::vector<double> values, double fraction) {
  // values is a copy, so sorting leaves the caller's run order alone.
  std::sort(values.begin(), values.end());
  // With 30 values and fraction 0.25 the position is 7.25, so the result is values[7] * 0.75 +
  // values[8] * 0.25.
  double position = fraction * static_cast<double>(values.size() - 1);
  size_t below = static_cast<size_t>(position);
  // With one value, or fraction 1, there is no upper neighbour to read.
  if (below + 1 >= values.size()) return values.back();
  double weight = position - static_cast<double>(below);
  return values[below] * (1 - weight) + values[below + 1] * weight;
}

double Minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double Maximum(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fwprintf(stderr, L"%ls", kUsage);
    return 2;
  }
  // Warm-up times are dropped; only a failed start matters here and ends the benchmark with code
  // 1.
  for (unsigned i = 0; i < options.warmup; ++i) {
    if (TimeOneRun(options.a, options.currentDirectory) < 0) return 1;
    if (TimeOneRun(options.b, options.currentDirectory) < 0) return 1;
  }
  std::vector<double> a, b, ratios;
  for (unsigned i = 0; i < options.runs; ++i) {
    // A B, then B A: a slow drift (caches, clock) weighs on both sides alike.
    bool aFirst = i % 2 == 0;
    double first = TimeOneRun(aFirst ? options.a : options.b, options.currentDirectory);
    if (first < 0) return 1;
    double second = TimeOneRun(aFirst ? options.b : options.a, options.currentDirectory);
    if (second < 0) return 1;
    // Files each time under its program again, whichever ran first, so that the ratio compares two
    // runs of the same round.
    a.push_back(aFirst ? first : second);
    b.push_back(aFirst ? second : first);
    ratios.push_back(a.back() / b.back());
  }
  double medianA = Percentile(a, 0.5);
  double medianB = Percentile(b, 0.5);
  printf("A median %.3f ms (min %.3f)\n", medianA, Minimum(a));
  printf("B median %.3f ms (min %.3f)\n", medianB, Minimum(b));
  // The leading figure divides the medians and is not the median of the pair ratios: pairs 10/10,
  // 20/10 and 30/30 give 20/10 = 2, while their ratios 1, 2, 1 have median 1.
  printf("ratio A/B %.3f (pairs: p25 %.3f, p75 %.3f, min %.3f, max %.3f)\n", medianA / medianB,
         Percentile(ratios, 0.25), Percentile(ratios, 0.75), Minimum(ratios), Maximum(ratios));
  fflush(stdout);
  return 0;
}
