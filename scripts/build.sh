#!/usr/bin/env bash
# Builds Setup.exe, the release image, with clang and lld for MinGW-w64.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "Built $(pwd)/build/windows/Setup.exe ($(stat -c %s build/windows/Setup.exe) bytes)"
