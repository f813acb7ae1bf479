#!/usr/bin/env bash
# zevrin-edi --range and zevrin.dask on MIB MiB (default 256), side by side in one run; see
# bench/range.py. Uses the release build's zevrin-edi and Debian's python3.
#   bench/range.sh [MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
ZEVRIN_EDI=$PWD/build/zevrin-edi exec /usr/bin/python3 bench/range.py "${1:-256}"
