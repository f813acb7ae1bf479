#!/usr/bin/env bash
# Cross-builds zevrin.exe and its tests with mingw-w64 and runs them under wine, all but the
# Unix-only ones (label unix); then packs the executable in a zip.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build-win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One persistent wine server for the whole run: each test then starts in a fraction of a
# second instead of several.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot -i >/dev/null 2>&1 || true

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
(cd build-win && cpack -G ZIP >/dev/null)
zip=$(ls build-win/zevrin-*-windows-x86_64.zip)
listing=$(cmake -E tar tf "$zip")
grep -q "/bin/zevrin.exe$" <<<"$listing"
echo "windows: $zip holds bin/zevrin.exe"
