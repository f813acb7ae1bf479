#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck on the tool's sources; any finding fails.
# Needs a configured build/ for its compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
# The POSIX sources as the build compiles them.
clang-tidy -p build --quiet $(ls src/*.cpp | grep -v _win)
# The Windows files against the mingw-w64 headers.
mingw=x86_64-w64-mingw32-g++-posix
if command -v "$mingw" >/dev/null; then
  # The C++ library and the Windows headers; clang brings its own compiler headers.
  includes=()
  for dir in $(echo | "$mingw" -x c++ -E -v - 2>&1 |
      sed -n '/<...> search starts here/,/End of search list/p' | grep '^ ' |
      grep -v '/gcc/x86_64-w64-mingw32/[^/]*/include$'); do
    includes+=(-isystem "$dir")
  done
  clang-tidy --quiet src/platform_win.cpp src/main_win.cpp -- --target=x86_64-w64-mingw32 \
    -std=c++17 -nostdinc++ -nostdlibinc "${includes[@]}" -Isrc
fi
cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
  --error-exitcode=1 --inline-suppr --quiet -I src src
echo "static analysis: clean"
