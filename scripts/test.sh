#!/usr/bin/env bash
# Runs every test: builds Setup.exe and the host tests, then runs ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset windows -DSETUP_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset windows
/usr/bin/python3 tests/image/check_image.py --sizes build/windows/Setup.exe
# The host tests again, and the fuzz targets, under AddressSanitizer and
# UndefinedBehaviorSanitizer; the host build's ctest runs them.
cmake --preset sanitize -DSETUP_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset sanitize
cmake --preset host -DSETUP_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset host
ctest --preset host
