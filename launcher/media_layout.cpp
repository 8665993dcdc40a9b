#include "launcher/media_layout.h"

namespace launcher {

uint32_t ResolveMediaPath(const os::Char* relative, PathBuffer& resolved) {
  const uint32_t length = os::ResolveFullPath(relative, resolved.capacity(), resolved.data());
  if (length == 0) return os::LastFailureCode();
  if (length >= resolved.capacity()) return os::kErrorFilenameExcedRange;
  return 0;
}

}  // namespace launcher
