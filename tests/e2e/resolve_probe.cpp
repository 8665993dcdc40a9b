// ResolveProbe: the launcher's media-path resolution through the real
// GetFullPathNameW, at lengths that no current directory reaches (Windows
// and Wine keep it under MAX_PATH). For each argument it prints one JSON
// line: {"status":..,"resolved":"..","guardsIntact":..}, the buffer fenced by
// guard units so that a size larger than the buffer shows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "launcher/media_layout.h"
#include "tools/escape.h"

namespace {

constexpr os::Char kGuard = 0xFDFD;
constexpr size_t kGuardUnits = 16;

struct Fenced {
  os::Char before[kGuardUnits];
  launcher::PathBuffer path;
  os::Char after[kGuardUnits];
};
static_assert(sizeof(Fenced) == (2 * kGuardUnits + launcher::kPathCapacity) * sizeof(os::Char),
              "the guards touch the buffer on both sides");

bool GuardsIntact(const Fenced& fenced) {
  for (size_t i = 0; i < kGuardUnits; ++i)
    if (fenced.before[i] != kGuard || fenced.after[i] != kGuard) return false;
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    Fenced fenced;
    for (size_t g = 0; g < kGuardUnits; ++g) fenced.before[g] = fenced.after[g] = kGuard;
    for (size_t u = 0; u < launcher::kPathCapacity; ++u) fenced.path.data()[u] = u'#';
    const uint32_t status =
        launcher::ResolveMediaPath(reinterpret_cast<const os::Char*>(argv[i]), fenced.path);
    const std::wstring resolved =
        status == 0 ? std::wstring(reinterpret_cast<const wchar_t*>(fenced.path.get()))
                    : std::wstring();
    const std::wstring line = L"{\"status\":" + std::to_wstring(status) + L",\"resolved\":" +
                              QuoteText(resolved, Escaping::kJson) + L",\"guardsIntact\":" +
                              (GuardsIntact(fenced) ? L"true" : L"false") + L"}\n";
    // UTF-8, whatever the console's code page.
    std::string bytes(
        static_cast<size_t>(WideCharToMultiByte(
            CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0],
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  return 0;
}
