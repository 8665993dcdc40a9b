#include "launcher/media_layout.h"

namespace launcher {

const MediaRow MediaLayout[4] = {
    {u".\\Win7\\Install_CD\\Setup.exe  ", u".\\Win7\\Install_CD\\setup.iss",
     u".\\Win7\\Install_CD\\update.iss", u"Vista Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
    {u".\\Win8\\Install_CD\\Setup.exe  ", u".\\Win8\\Install_CD\\setup.iss",
     u".\\Win8\\Install_CD\\update.iss", u"Vista Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
    {u".\\XP\\Install_CD\\Setup.exe  ", u".\\XP\\Install_CD\\setup.iss",
     u".\\XP\\Install_CD\\update.iss", u"XP Setup Path: %s\n", u"Path not Found! - %s \n", false},
    {u".\\WinBlue\\Install_CD\\Setup.exe  ", u".\\WinBlue\\Install_CD\\setup.iss",
     u".\\WinBlue\\Install_CD\\update.iss", u"Winblue Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
};

const MediaRow& SelectMediaRow(ReleaseCode release) {
  const int32_t index = static_cast<int32_t>(release);
  if (index == 0 || index == 1 || index == 3) return MediaLayout[index];
  return MediaLayout[static_cast<int32_t>(ReleaseCode::XP)];
}

uint32_t ResolveMediaPath(const os::Char* relative, os::Char* resolved) {
  const uint32_t length = os::ResolveFullPath(relative, kPathCapacity, resolved);
  if (length == 0) {
    const uint32_t error = os::LastError();
    return error != 0 ? error : os::kErrorGenFailure;
  }
  if (length >= kPathCapacity) return os::kErrorFilenameExcedRange;
  return 0;
}

}  // namespace launcher
