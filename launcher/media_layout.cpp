#include "launcher/media_layout.h"

namespace launcher {

void WriteMediaPath(const MediaRow& row, MediaFile file, PathBuffer& path) {
  // By hand, each narrow name unit the UTF-16 unit of its value: a format
  // would cost a list on the stack, and its cookie. A folder of at most 8
  // units (launcher/medium_table.h): every path fits.
  static constexpr const char* kNames[kMediaFileCount] = {
      "\\Install_CD\\Setup.exe  ", "\\Install_CD\\setup.iss", "\\Install_CD\\update.iss"};
  os::Char* out = path.data();
  *out++ = u'.';
  *out++ = u'\\';
  for (const os::Char* folder = row.folder; *folder != 0;) *out++ = *folder++;
  const char* name = kNames[static_cast<size_t>(file)];
  do *out++ = static_cast<os::Char>(*name);
  while (*name++ != 0);
}

uint32_t ResolveMediaPath(const os::Char* relative, PathBuffer& resolved) {
  const uint32_t length = os::ResolveFullPath(relative, resolved.capacity(), resolved.data());
  if (length == 0) return os::LastFailureCode();
  if (length >= resolved.capacity()) return os::kErrorFilenameExcedRange;
  return 0;
}

}  // namespace launcher
