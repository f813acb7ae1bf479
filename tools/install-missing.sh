#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose, and says on one line which
# and why; prints nothing when all are there. This is the project's only list of packages.
#   tools/install-missing.sh build    what building zevrin needs
#   tools/install-missing.sh test     what tests/run-all.sh needs
# apt-get runs through sudo unless we are root. Where dpkg-query is absent (not Debian)
# nothing is checked, and the build names what it lacks.
set -euo pipefail

build=(cmake g++ ninja-build)
test=("${build[@]}" git libgtest-dev googletest clang libclang-rt-dev clang-tidy cppcheck
  man-db groff-base dpkg-dev file g++-mingw-w64-x86-64 wine wine64 python3-dask
  python3-distributed python3-pandas python3-fsspec python3-pytest)

case ${1:-} in
  build) wanted=("${build[@]}") why="to build zevrin" ;;
  test) wanted=("${test[@]}") why="to run every test" ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
me=${0##*/}

command -v dpkg-query >/dev/null || exit 0
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as=()
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$me: ${missing[*]} missing $why; as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as=(sudo)
fi
echo "$me: installing ${missing[*]} with ${as[*]:+${as[*]} }apt-get, needed $why"
# apt-get's progress goes to a log, shown only if it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${as[@]}" apt-get update -q &&
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; } \
  >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "$me: apt-get failed" >&2
  exit 1
fi
