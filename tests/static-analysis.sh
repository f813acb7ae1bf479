#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck on the tool's sources; any finding fails.
# Needs a configured build/ for its compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
clang-tidy -p build --quiet src/*.cpp
cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
  --error-exitcode=1 --inline-suppr --quiet -I src src
echo "static analysis: clean"
