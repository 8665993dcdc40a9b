#include "inspect/release.h"

#include "text/format.h"
#include "text/wide_string.h"

namespace inspect {
namespace {

constexpr os::Char kVersionKeyPath[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

bool IsNative64Bit() {
  const uint16_t architecture = os::NativeProcessorArchitecture();
  return architecture == os::kArchitectureAmd64 || architecture == os::kArchitectureIa64;
}

int32_t ReadWindowsVersionString(os::Char* buffer, uint32_t* byteSize) {
  // The launcher only reads; asking for more would fail without
  // administrator rights and make every release look like XP.
  uint32_t access = os::kKeyRead;
  if (IsNative64Bit()) {
    os::SendDebugOutput(u"64bit system");
    access |= os::kKeyWow6464Key;
  } else {
    os::SendDebugOutput(u"32bit system");
  }
  os::RegistryKey key = nullptr;
  const int32_t opened = os::OpenLocalMachineKey(kVersionKeyPath, access, &key);
  if (opened != 0) {
    // The list by hand, as in IsProductRegistered: no function of its own.
    const text::FormatArg list[] = {kVersionKeyPath, static_cast<uint32_t>(opened)};
    os::Char message[kRegistryMessageCapacity];
    text::FormatWhole(message, kRegistryMessageCapacity, 0, "can't read reg %s,error code:0x%x",
                      list, 2);
    os::SendDebugOutput(message);
    return opened;
  }
  const int32_t status = os::QueryValue(key, u"CurrentVersion", buffer, byteSize);
  os::CloseKey(key);
  return status;
}

Classification ClassifyVersionString(const os::Char* version) {
  for (const ReleaseRow& row : kReleases)
    if (text::StringEqual(version, row.version)) return row.result;
  return kCatchAll;
}

ReleaseCode GetWindowsRelease() {
  // The size handed to the query is the unit count taken as bytes, as the
  // launcher has always read it: a value of more than 16,383 bytes reads as
  // XP, and the zeros behind the data always terminate the string.
  os::Char version[kVersionCapacity] = {};
  uint32_t byteSize = kVersionCapacity;
  ReadWindowsVersionString(version, &byteSize);
  const Classification found = ClassifyVersionString(version);
  os::SendDebugOutput(found.message);
  return found.release;
}

}  // namespace inspect
