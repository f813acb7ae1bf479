#!/usr/bin/env bash
# Cross-builds zevrin.exe, zevrin-edi.exe, zevrin-rec.exe and their tests with mingw-w64 and runs them under wine, all but the
# Unix-only ones (label unix); then packs the executables in a zip.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build-win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One persistent wine server for the whole run: each test then starts in a fraction of a
# second instead of several. Its standard streams go to /dev/null: a server that held this
# script's pipes would keep a caller's $(...) waiting. Status 2 means a server already runs
# for this prefix (an earlier run's, or one started by hand): it serves this run as well and
# is left running, since this run did not start it.
server=0
wineserver -p </dev/null >/dev/null 2>&1 || server=$?
case $server in
  0) trap 'wineserver -k 2>/dev/null || true' EXIT ;;
  2) echo "windows: using the wine server already running for $WINEPREFIX" ;;
  *)
    echo "windows: cannot start a wine server for $WINEPREFIX (wineserver -p: status $server)" >&2
    exit 1
    ;;
esac
wine wineboot -i </dev/null >/dev/null 2>&1 || true

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
(cd build-win && cpack -G ZIP >/dev/null)
zip=$(ls build-win/zevrin-*-windows-x86_64.zip)
listing=$(cmake -E tar tf "$zip")
grep -q "/bin/zevrin.exe$" <<<"$listing"
grep -q "/bin/zevrin-edi.exe$" <<<"$listing"
grep -q "/bin/zevrin-rec.exe$" <<<"$listing"
echo "windows: $zip holds bin/zevrin.exe, bin/zevrin-edi.exe and bin/zevrin-rec.exe"
