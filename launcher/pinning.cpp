#include "launcher/pinning.h"

#include "launcher/media_layout.h"
#include "launcher/medium_table.h"
#include "trace/trace_line.h"

using trace::TraceLine;

// The table with zeroed pin slots, which the build fills in the linked image
// (cmake/medium_table.py).
extern "C" const launcher::PinnedMediumTable setup_medium_table =
    launcher::MakeMediumTable<launcher::MediumTableKind::kPinned>();

namespace launcher {
namespace {

constexpr char kNotPinnedMessage[] = "File is not pinned: %s\n";
constexpr char kMismatchMessage[] = "Pinned file does not match: %s\n";
constexpr char kCannotOpenMessage[] = "Pinned file could not be opened: %s\n";
constexpr char kCannotReadMessage[] = "Pinned file could not be read: %s\n";
constexpr char kCannotHashMessage[] = "Pinned file could not be hashed: %s\n";

constexpr char kReparsePointMessage[] = "Pinned path has a reparse point: %s\n";
constexpr char kCannotHoldMessage[] = "Pinned path could not be held: %s\n";
constexpr char kNoRootMessage[] = "Pinned path has no volume root: %s\n";
// Whole lines, one per count: a number to format would take more code than
// the second line takes room.
constexpr char kCheckedOneMessage[] = "Pinned files checked: 1\n";
constexpr char kCheckedTwoMessage[] = "Pinned files checked: 2\n";
constexpr char kReplacedMessage[] = "Pinned file was replaced after its check: %s\n";
constexpr char kUnnamedImageMessage[] = "Started image could not be named: %s\n";

// The pin slot of the row at index. The table is read through a pointer
// the compiler knows nothing of: it sees the zeros the image was compiled
// with, not the pins written into it after the link, and would fold them.
const uint8_t* PinSlot(size_t index) {
  const uint8_t* table = setup_medium_table.bytes;
#if defined(_MSC_VER) && !defined(__clang__)
  const uint8_t* volatile hidden = table;
  table = hidden;
#else
  __asm__("" : "+r"(table));
#endif
  return table + kPinSlotsOffset + index * kPinSlotSize;
}

struct Failure {
  const char* message;  // null: none
  uint32_t error;
};

// Hashes the file from where it stands to its end into sha256, with the
// provider acquired at the first file that needs it: one per run.
Failure HashFile(os::FileHandle file, os::HashProvider& provider,
                 uint8_t (&sha256)[os::kSha256Size]) {
  // Every step but the read fails as the hash; the error is taken before
  // the hash is destroyed, which could change it.
  const char* message = kCannotHashMessage;
  if (provider == nullptr && !os::AcquireHashProvider(&provider)) {
    provider = nullptr;
    return {message, os::LastFailureCode()};
  }
  os::Hash hash = nullptr;
  if (!os::CreateSha256(provider, &hash)) return {message, os::LastFailureCode()};
  uint8_t chunk[kPinChunkSize];
  for (;;) {
    uint32_t read = 0;
    if (!os::ReadFileChunk(file, chunk, sizeof(chunk), &read)) {
      message = kCannotReadMessage;
      break;
    }
    if (read == 0) {
      if (os::ReadSha256(hash, sha256)) message = nullptr;
      break;
    }
    if (!os::HashData(hash, chunk, read)) break;
  }
  const Failure failure = {message, message != nullptr ? os::LastFailureCode() : 0};
  os::DestroyHash(hash);
  return failure;
}

bool SameHash(const uint8_t (&a)[os::kSha256Size], const uint8_t* b) {
  for (size_t i = 0; i < os::kSha256Size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool SameObject(const os::FileIdentity& a, const os::FileIdentity& b) {
  return a.volumeSerialNumber == b.volumeSerialNumber && a.indexHigh == b.indexHigh &&
         a.indexLow == b.indexLow;
}

// Traces message with path and returns error.
uint32_t Refuse(const char* message, const os::Char* path, uint32_t error) {
  TraceLine(message, path);
  return error;
}

// A handle just opened at path, or the refusal: a reparse point there is
// held by nobody, since what it points at can change.
uint32_t IdentifyHeld(os::FileHandle handle, const os::Char* path, os::FileIdentity* identity) {
  if (!os::ReadFileIdentity(handle, identity)) {
    const uint32_t error = os::LastFailureCode();
    os::CloseObject(handle);
    return Refuse(kCannotHoldMessage, path, error);
  }
  if ((identity->attributes & os::kFileAttributeReparsePoint) != 0) {
    os::CloseObject(handle);
    return Refuse(kReparsePointMessage, path, os::kErrorStoppedOnSymlink);
  }
  return 0;
}

// Holds each directory of path below its volume's root, from the root
// down, except those that path shares with heldPath (whose steps are held
// already; null: none).
uint32_t HoldSteps(const os::Char* path, const os::Char* heldPath, HeldFiles& held) {
  const size_t root = VolumeRootLength(path);
  if (root == 0) return Refuse(kNoRootMessage, path, os::kErrorBadPathname);
  // A step before the first unit where the paths differ is one of heldPath's.
  size_t shared = 0;
  if (heldPath != nullptr)
    while (path[shared] != 0 && heldPath[shared] == path[shared]) ++shared;
  PathBuffer step;
  os::Char* text = step.data();
  for (size_t i = 0;; ++i) {
    text[i] = path[i];
    if (path[i] == 0) return 0;
    if (i < root || i < shared || path[i] != u'\\' || path[i - 1] == u'\\') continue;
    // The directory up to here: text ends at i while it is opened.
    text[i] = 0;
    if (held.stepCount == kMaxHeldSteps)
      return Refuse(kCannotHoldMessage, text, os::kErrorFilenameExcedRange);
    os::FileHandle handle = nullptr;
    if (!os::OpenPathStep(text, &handle))
      return Refuse(kCannotHoldMessage, text, os::LastFailureCode());
    os::FileIdentity identity;
    const uint32_t refused = IdentifyHeld(handle, text, &identity);
    if (refused != 0) return refused;
    held.steps[held.stepCount++] = handle;
    text[i] = u'\\';
  }
}

// One file: 0 with it and the directories on its way held, or the refusal,
// traced.
uint32_t HoldPinnedFile(const uint8_t* slot, PinnedFile which, const os::Char* path,
                        const os::Char* heldPath, os::HashProvider& provider, HeldFiles& held,
                        HeldFile* file) {
  const uint32_t index = static_cast<uint32_t>(which);
  if ((slot[0] & (1u << index)) == 0)
    return Refuse(kNotPinnedMessage, path, os::kErrorInvalidImageHash);
  const uint32_t steps = HoldSteps(path, heldPath, held);
  if (steps != 0) return steps;
  os::FileHandle handle = nullptr;
  if (!os::OpenFileForReading(path, &handle))
    return Refuse(kCannotOpenMessage, path, os::LastFailureCode());
  os::FileIdentity identity;
  const uint32_t refused = IdentifyHeld(handle, path, &identity);
  if (refused != 0) return refused;
  uint8_t sha256[os::kSha256Size];
  Failure failure = HashFile(handle, provider, sha256);
  if (failure.message == nullptr) {
    if (SameHash(sha256, slot + 1 + index * os::kSha256Size)) {
      *file = {handle, identity};
      return 0;
    }
    failure = {kMismatchMessage, os::kErrorInvalidImageHash};
  }
  os::CloseObject(handle);
  return Refuse(failure.message, path, failure.error);
}

// 0 when path reaches the object held as file, or the refusal, traced.
uint32_t ConfirmPath(const os::Char* path, const HeldFile& file) {
  os::FileHandle handle = nullptr;
  uint32_t error = 0;
  if (os::OpenToIdentify(path, &handle)) {
    os::FileIdentity identity;
    if (os::ReadFileIdentity(handle, &identity)) {
      os::CloseObject(handle);
      if (SameObject(identity, file.identity)) return 0;
      return Refuse(kReplacedMessage, path, os::kErrorInvalidImageHash);
    }
    error = os::LastFailureCode();
    os::CloseObject(handle);
  } else {
    error = os::LastFailureCode();
  }
  return Refuse(kCannotOpenMessage, path, error);
}

}  // namespace

uint32_t PinnedStartFlags() { return os::kCreateSuspended; }

size_t VolumeRootLength(const os::Char* path) {
  if (path[0] != 0 && path[1] == u':') return path[2] == u'\\' ? 3 : 0;
  if (path[0] != u'\\' || path[1] != u'\\') return 0;
  // "\\?\" and "\\.\" lead a drive or volume name, or "UNC\" a server and
  // share; "\\" alone a server and share.
  size_t at = 2;
  size_t names = 2;
  if ((path[2] == u'?' || path[2] == u'.') && path[3] == u'\\') {
    at = 4;
    names = 1;
    if (path[4] == u'U' && path[5] == u'N' && path[6] == u'C' && path[7] == u'\\') {
      at = 8;
      names = 2;
    }
  }
  for (; names > 0; --names) {
    const size_t start = at;
    while (path[at] != 0 && path[at] != u'\\') ++at;
    if (at == start || path[at] != u'\\') return 0;
    ++at;
  }
  return at;
}

uint32_t HoldPinnedFiles(ReleaseCode release, const os::Char* program, const os::Char* responseFile,
                         InstallMode mode, HeldFiles& held) {
  // A row's code is its place (launcher/media_layout.h).
  const uint8_t* row = PinSlot(static_cast<size_t>(SelectMediaRow(release).release));
  uint32_t refused = HoldPinnedFile(row, PinnedFile::kProgram, program, nullptr, held.provider,
                                    held, &held.program);
  if (refused == 0 && responseFile != nullptr)
    refused = HoldPinnedFile(
        row, mode == InstallMode::Update ? PinnedFile::kUpdateResponse : PinnedFile::kFreshResponse,
        responseFile, program, held.provider, held, &held.responseFile);
  if (held.provider != nullptr) os::ReleaseHashProvider(held.provider);
  held.provider = nullptr;
  if (refused != 0) {
    ReleaseHeldFiles(held);
    return refused;
  }
  TraceLine(responseFile != nullptr ? kCheckedTwoMessage : kCheckedOneMessage);
  return 0;
}

uint32_t ResumeIfStillHeld(const HeldFiles& held, const os::Char* program,
                           const os::Char* responseFile, os::ChildProcess& child) {
  uint32_t refused = ConfirmPath(program, held.program);
  if (refused == 0 && responseFile != nullptr)
    refused = ConfirmPath(responseFile, held.responseFile);
  if (refused == 0) {
    PathBuffer image;
    switch (os::ReadChildImagePath(child.process, static_cast<uint32_t>(image.capacity()),
                                   image.data())) {
      case os::ImagePathResult::kRead:
        refused = ConfirmPath(image.get(), held.program);
        break;
      case os::ImagePathResult::kFailed:
        refused = Refuse(kUnnamedImageMessage, program, os::LastFailureCode());
        break;
      case os::ImagePathResult::kUnknown:
        break;
    }
  }
  if (refused == 0) {
    if (os::ResumeChild(child.thread)) return 0;
    refused = os::LastFailureCode();
    TraceLine("Setup call Failed\n");
  }
  // Nothing of the child has run: it goes before its first instruction. One
  // that cannot be ended stays suspended, and waiting for it would not end.
  if (os::EndChild(child.process, refused)) (void)os::WaitForProcess(child.process);
  os::CloseObject(child.process);
  os::CloseObject(child.thread);
  return refused;
}

void ReleaseHeldFiles(HeldFiles& held) {
  // A file without its handle is none held: its identity is not read again.
  if (held.program.handle != nullptr) os::CloseObject(held.program.handle);
  if (held.responseFile.handle != nullptr) os::CloseObject(held.responseFile.handle);
  held.program.handle = nullptr;
  held.responseFile.handle = nullptr;
  for (size_t i = held.stepCount; i > 0; --i) os::CloseObject(held.steps[i - 1]);
  held.stepCount = 0;
}

}  // namespace launcher
