// The medium table: every image's list of its rows, in MediaLayout's order,
// and on a pinned image the SHA-256 of every file the launcher hands over,
// per row. The tools read the rows and pins from the image through
// cmake/medium_table.py alone; the build writes a pinned image's pins into
// its zeroed slots after the link (so that the image's signature covers them).
//
// It is made here from MediaLayout when the image is compiled, so it cannot
// disagree with the rows the launcher starts. It lies whole in the image's
// read-only data, in a layout fixed for the tools (numbers are single bytes,
// no padding):
//
//   offset  bytes  field
//        0     12  tag: "SETUP MEDIUM" (no terminator)
//       12      1  version: 1
//       13      1  kind: 0 rows only, 1 rows and pins
//       14      1  rows: N
//       15      1  bytes of the rows that follow: R
//       16      R  per row, in MediaLayout's order:
//                    1  the row's ReleaseCode
//                  1-9  its folder, ASCII letters, digits or "_", 1 to 8 of
//                       them, then a zero byte ("WinBlue")
//   pinned kind only, at 16 + R:
//   N * 97         per row, in the same order:
//                    1  which pins the row has: bit 0 the setup program,
//                       bit 1 setup.iss, bit 2 update.iss
//                   96  the three SHA-256 in that order; zeros where absent
//
// A row without bit 0 cannot be started by a pinned image at all.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/media_layout.h"

namespace launcher {

using PinnedFile = MediaFile;
constexpr size_t kPinnedFileCount = kMediaFileCount;

enum class MediumTableKind : uint8_t { kRows = 0, kPinned = 1 };

constexpr uint8_t kMediumTableVersion = 1;
constexpr size_t kMediumTableTagSize = 12;
constexpr size_t kMediumTableHeaderSize = 16;
constexpr size_t kMaxFolderLength = 8;
constexpr size_t kPinSlotSize = 1 + kPinnedFileCount * os::kSha256Size;

namespace medium_table {

constexpr size_t FolderLength(const os::Char* folder) {
  size_t length = 0;
  while (folder[length] != 0) ++length;
  return length;
}

constexpr bool FolderIsPlain(const MediaRow& row) {
  const size_t length = FolderLength(row.folder);
  if (length == 0 || length > kMaxFolderLength) return false;
  for (size_t i = 0; i < length; ++i) {
    const os::Char c = row.folder[i];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
          c == u'_'))
      return false;
  }
  return true;
}

constexpr os::Char Lower(os::Char c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Windows finds a folder in any case: two rows may not share one.
constexpr bool SameFolder(const MediaRow& a, const MediaRow& b) {
  const size_t length = FolderLength(a.folder);
  if (length != FolderLength(b.folder)) return false;
  for (size_t i = 0; i < length; ++i)
    if (Lower(a.folder[i]) != Lower(b.folder[i])) return false;
  return true;
}

constexpr bool EveryRowFits() {
  for (size_t i = 0; i < kMediaRowCount; ++i) {
    if (!FolderIsPlain(MediaLayout[i])) return false;
    for (size_t j = 0; j < i; ++j)
      if (SameFolder(MediaLayout[i], MediaLayout[j])) return false;
  }
  return true;
}

constexpr size_t RowBytes() {
  size_t bytes = 0;
  for (const MediaRow& row : MediaLayout) bytes += 1 + FolderLength(row.folder) + 1;
  return bytes;
}

}  // namespace medium_table

static_assert(medium_table::EveryRowFits(),
              "each row's folder is 1 to 8 letters, digits or _, no two alike");
static_assert(kMediaRowCount <= 255 && medium_table::RowBytes() <= 255,
              "the table counts its rows and their bytes in one byte each");

constexpr size_t kMediumTableRowBytes = medium_table::RowBytes();
// Where a pinned table's slots begin, from the table's start.
constexpr size_t kPinSlotsOffset = kMediumTableHeaderSize + kMediumTableRowBytes;

constexpr size_t MediumTableSize(MediumTableKind kind) {
  return kPinSlotsOffset + (kind == MediumTableKind::kPinned ? kMediaRowCount * kPinSlotSize : 0);
}

template <size_t kSize>
struct MediumTableBytes {
  uint8_t bytes[kSize];
};

// The table of kind: the header and rows from MediaLayout, the pin slots
// zero until the build writes them. The tag is written byte by byte from a
// literal of this function: no other object of the image holds it.
template <MediumTableKind kKind>
constexpr MediumTableBytes<MediumTableSize(kKind)> MakeMediumTable() {
  MediumTableBytes<MediumTableSize(kKind)> table = {};
  const char* tag = "SETUP MEDIUM";
  for (size_t i = 0; i < kMediumTableTagSize; ++i) table.bytes[i] = static_cast<uint8_t>(tag[i]);
  table.bytes[12] = kMediumTableVersion;
  table.bytes[13] = static_cast<uint8_t>(kKind);
  table.bytes[14] = static_cast<uint8_t>(kMediaRowCount);
  table.bytes[15] = static_cast<uint8_t>(kMediumTableRowBytes);
  size_t at = kMediumTableHeaderSize;
  for (const MediaRow& row : MediaLayout) {
    table.bytes[at++] = static_cast<uint8_t>(row.release);
    for (const os::Char* c = row.folder; *c != 0; ++c) table.bytes[at++] = static_cast<uint8_t>(*c);
    table.bytes[at++] = 0;
  }
  return table;
}

using RowsMediumTable = MediumTableBytes<MediumTableSize(MediumTableKind::kRows)>;
using PinnedMediumTable = MediumTableBytes<MediumTableSize(MediumTableKind::kPinned)>;

}  // namespace launcher
