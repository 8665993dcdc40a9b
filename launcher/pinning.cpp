#include "launcher/pinning.h"

#include "generated/pinned_medium.h"
#include "launcher/media_layout.h"
#include "launcher/pin_table.h"
#include "trace/trace_line.h"

using trace::TraceLine;

namespace launcher {
namespace {

constexpr os::Char kNotPinnedMessage[] = u"File is not pinned: %s\n";
constexpr os::Char kMismatchMessage[] = u"Pinned file does not match: %s\n";
constexpr os::Char kCannotOpenMessage[] = u"Pinned file could not be opened: %s\n";
constexpr os::Char kCannotReadMessage[] = u"Pinned file could not be read: %s\n";
constexpr os::Char kCannotHashMessage[] = u"Pinned file could not be hashed: %s\n";

// The generated table must be the one this launcher reads: its tag, its
// layout, and each row at the place of its MediaLayout row, named by the
// folder of that row's setup program (".\<folder>\Install_CD\...").
constexpr bool SameText(const char* a, const char* b) {
  for (; *a != 0 || *b != 0; ++a, ++b)
    if (*a != *b) return false;
  return true;
}
constexpr bool RowIsItsReleases(size_t index) {
  const char* folder = kPinnedMedium.rows[index].folder;
  const os::Char* program = MediaLayout[index].setupProgram + 2;
  size_t i = 0;
  for (; folder[i] != 0; ++i)
    if (program[i] != static_cast<os::Char>(folder[i])) return false;
  return program[i] == u'\\';
}
static_assert(SameText(kPinnedMedium.tag, "SETUP PIN TABLE") &&
                  kPinnedMedium.layout == kPinTableLayout && kPinnedMedium.rowCount == kPinRowCount,
              "the pin table's tag and layout");
static_assert(RowIsItsReleases(0) && RowIsItsReleases(1) && RowIsItsReleases(2) &&
                  RowIsItsReleases(3),
              "each pin row sits at its release's place");

struct Failure {
  const os::Char* message;  // null: none
  uint32_t error;
};

// Hashes the file from where it stands to its end into sha256.
Failure HashFile(os::FileHandle file, uint8_t (&sha256)[os::kSha256Size]) {
  os::HashProvider provider = nullptr;
  if (!os::AcquireHashProvider(&provider)) return {kCannotHashMessage, os::LastFailureCode()};
  Failure failure = {nullptr, 0};
  os::Hash hash = nullptr;
  uint8_t chunk[kPinChunkSize];
  if (!os::CreateSha256(provider, &hash)) {
    failure = {kCannotHashMessage, os::LastFailureCode()};
  } else {
    for (;;) {
      uint32_t read = 0;
      if (!os::ReadFileChunk(file, chunk, sizeof(chunk), &read)) {
        failure = {kCannotReadMessage, os::LastFailureCode()};
        break;
      }
      if (read == 0) break;
      if (!os::HashData(hash, chunk, read)) {
        failure = {kCannotHashMessage, os::LastFailureCode()};
        break;
      }
    }
    if (failure.message == nullptr && !os::ReadSha256(hash, sha256))
      failure = {kCannotHashMessage, os::LastFailureCode()};
    os::DestroyHash(hash);
  }
  os::ReleaseHashProvider(provider);
  return failure;
}

bool SameHash(const uint8_t (&a)[os::kSha256Size], const uint8_t (&b)[os::kSha256Size]) {
  for (size_t i = 0; i < os::kSha256Size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// One file: 0 with the file open in *held, or the refusal, traced.
uint32_t HoldPinnedFile(const PinRow& row, PinnedFile which, const os::Char* path,
                        os::FileHandle* held) {
  const uint32_t index = static_cast<uint32_t>(which);
  if ((row.present & (1u << index)) == 0) {
    TraceLine(kNotPinnedMessage, path);
    return os::kErrorInvalidImageHash;
  }
  os::FileHandle file = nullptr;
  if (!os::OpenFileForReading(path, &file)) {
    // Taken before the trace line, whose call may change the last error.
    const uint32_t error = os::LastFailureCode();
    TraceLine(kCannotOpenMessage, path);
    return error;
  }
  uint8_t sha256[os::kSha256Size];
  Failure failure = HashFile(file, sha256);
  if (failure.message == nullptr && !SameHash(sha256, row.sha256[index]))
    failure = {kMismatchMessage, os::kErrorInvalidImageHash};
  if (failure.message != nullptr) {
    os::CloseObject(file);
    TraceLine(failure.message, path);
    return failure.error;
  }
  *held = file;
  return 0;
}

}  // namespace

uint32_t HoldPinnedFiles(ReleaseCode release, const os::Char* program, const os::Char* responseFile,
                         InstallMode mode, HeldFiles& held) {
  const PinRow& row = kPinnedMedium.rows[&SelectMediaRow(release) - MediaLayout];
  uint32_t refused = HoldPinnedFile(row, PinnedFile::kProgram, program, &held.program);
  if (refused == 0 && responseFile != nullptr)
    refused = HoldPinnedFile(
        row, mode == InstallMode::Update ? PinnedFile::kUpdateResponse : PinnedFile::kFreshResponse,
        responseFile, &held.responseFile);
  if (refused != 0) ReleaseHeldFiles(held);
  return refused;
}

void ReleaseHeldFiles(HeldFiles& held) {
  if (held.program != nullptr) os::CloseObject(held.program);
  if (held.responseFile != nullptr) os::CloseObject(held.responseFile);
  held = {nullptr, nullptr};
}

}  // namespace launcher
