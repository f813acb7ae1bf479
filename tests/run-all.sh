#!/usr/bin/env bash
# Every test, after installing the Debian packages that are missing for them: the release
# build's suite; the same suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzzers for a bounded time from the corpus in
# tests/fuzz/corpus; clang-tidy and cppcheck; the install and the Debian package; the Windows
# build's suite under wine; the Python package's tests (python/tests) with Debian's python3
# against the release build's zevrin-edi. Each build is a preset of CMakePresets.json.
#   ZEVRIN_FUZZ_SECONDS  time for each fuzzer (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${ZEVRIN_FUZZ_SECONDS:-60}
step() { printf '\n== %s\n' "$*"; }

bash tools/install-missing.sh test

step "release build and its tests"
cmake --preset release
cmake --build --preset release
ctest --preset release

step "the Python package, zevrin.dask, against the release build's zevrin-edi"
# pytest's status 5 (no test collected) means the tests were not found: a failure here.
ZEVRIN_EDI=$PWD/build/zevrin-edi /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests

step "the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

step "fuzzing, ${fuzz_seconds}s for each target"
cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_copy fuzz_parse fuzz_edi fuzz_rec fuzz_rec_encode \
  fuzz_rec_text fuzz_copybook fuzz_range
for target in copy parse edi rec rec_encode rec_text copybook range; do
  found=$(mktemp -d)
  # New inputs go to the scratch directory; the checked-in corpus is only read.
  build-fuzz/tests/fuzz_$target -max_total_time="$fuzz_seconds" -max_len=20000 \
    -print_final_stats=1 "$found" "tests/fuzz/corpus/$target" 2>&1 | tail -n 12
  rm -rf "$found"
done

step "static analysis"
bash tests/static-analysis.sh

step "install and package"
bash tests/package-check.sh

step "Windows build under wine"
bash tests/windows.sh
