#!/usr/bin/env python3
"""Writes an image's true PE checksum into its optional header.

lld and lld-link leave the field 0. Signing recomputes it and removing a
signature recomputes it again, so an unsigned image must carry the true value
for a signed release to be compared with a fresh build byte for byte.

usage: pe_checksum.py IMAGE
"""
import struct
import sys


def checksum(data, field):
    """The sum Windows' image checksum is: 16-bit words with end-around
    carry, the checksum field itself counted as 0, plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for offset in range(0, len(padded), 2):
        if field <= offset < field + 4:
            continue
        total += padded[offset] | padded[offset + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[:2] != b"MZ" or data[pe_offset:pe_offset + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    field = pe_offset + 4 + 20 + 64  # signature, file header, optional header up to CheckSum
    value = checksum(bytes(data), field)
    if struct.unpack_from("<I", data, field)[0] != value:
        struct.pack_into("<I", data, field, value)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
