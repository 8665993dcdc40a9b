#include "launcher/media_layout.h"

namespace launcher {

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
