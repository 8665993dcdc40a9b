// The pins of a pinned image: the SHA-256 of every file the launcher hands
// over, per row of the medium, made by cmake/pin_medium.py from the medium
// the image is built for.
//
// The table lies whole in the image's read-only data, so that the image's
// signature covers it, in a layout fixed for the tools that read it from
// the image (all numbers little-endian, no padding):
//
//   offset  bytes  field
//        0     16  tag: "SETUP PIN TABLE" and a zero byte
//       16      4  layout: 1
//       20      4  rows: 4
//       24    108  per row, in MediaLayout's order (Win7, Win8, XP, WinBlue):
//                    8  the row's folder, ASCII, zero-padded ("WinBlue")
//                    4  which pins the row has: bit 0 the setup program,
//                       bit 1 setup.iss, bit 2 update.iss
//                   96  the three SHA-256 in that order; zeros where absent
//
// A row without bit 0 cannot be started by a pinned image at all.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "os/os.h"

namespace launcher {

enum class PinnedFile : uint32_t { kProgram = 0, kFreshResponse = 1, kUpdateResponse = 2 };

constexpr size_t kPinnedFileCount = 3;
constexpr size_t kPinRowCount = 4;
constexpr uint32_t kPinTableLayout = 1;

struct PinRow {
  char folder[8];
  uint32_t present;
  uint8_t sha256[kPinnedFileCount][os::kSha256Size];
};

struct PinTable {
  char tag[16];
  uint32_t layout;
  uint32_t rowCount;
  PinRow rows[kPinRowCount];
};

static_assert(sizeof(PinRow) == 108 && offsetof(PinRow, present) == 8 &&
                  offsetof(PinRow, sha256) == 12,
              "a row's layout is fixed");
static_assert(sizeof(PinTable) == 456 && offsetof(PinTable, layout) == 16 &&
                  offsetof(PinTable, rowCount) == 20 && offsetof(PinTable, rows) == 24,
              "the table's layout is fixed");

}  // namespace launcher
