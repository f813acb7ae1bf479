#!/usr/bin/env bash
# The layering of src/, then clang-tidy (checks in .clang-tidy) and cppcheck on the tool's
# sources; any finding fails. Needs a configured build/ for its compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."

# The engine and the platform layer include no front end; a front end includes the engine
# and the platform layer, never another front end.
layering() {
  local folder=$1 allowed=$2 bad
  bad=$(grep -n '#include "' "src/$folder"/* | grep -Ev "#include \"($allowed)/" || true)
  if [ -n "$bad" ]; then
    echo "static analysis: src/$folder includes outside $allowed:"; echo "$bad"; exit 1
  fi
}
layering engine 'engine|platform'
layering platform 'platform'
layering zevrin 'engine|platform|zevrin'
layering edi 'engine|platform|edi'
layering rec 'engine|platform|rec'

# The POSIX sources as the build compiles them.
clang-tidy -p build --quiet $(find src -name '*.cpp' ! -name '*win*' | sort)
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
  clang-tidy --quiet src/platform/win.cpp src/zevrin/main_win.cpp src/edi/main_win.cpp src/rec/main_win.cpp -- --target=x86_64-w64-mingw32 \
    -std=c++17 -nostdinc++ -nostdlibinc "${includes[@]}" -Isrc
fi
cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
  --error-exitcode=1 --inline-suppr --quiet -I src src
echo "static analysis: clean"
