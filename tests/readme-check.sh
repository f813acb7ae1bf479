#!/usr/bin/env bash
# The README's two commands as a new user meets them, in a fresh clone of the committed tree
# in a temporary folder (uncommitted edits are not in it):
# - the first command runs as written: its segments.txt must be the expected segments of the
#   example interchange, and its output must end with the lines the README shows;
# - the second command runs the whole suite, this check included, so it is not run again
#   here: .ci/run must run exactly that command, and CI runs .ci/run;
# - with no GoogleTest to be found, CMake says so in one line and still builds zevrin.
#   tests/readme-check.sh [SOURCE_DIR]
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
command -v git >/dev/null || { echo "readme: git is needed" >&2; exit 1; }
if ! git -C "$src" rev-parse --verify -q HEAD >/dev/null; then
  echo "readme: $src is not a git checkout with a commit; nothing to clone"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "readme: $*" >&2; exit 1; }

git clone -q "$src" "$work/zevrin"
cd "$work/zevrin"

# block HEADING N: the body of the N-th fenced block in the README section HEADING.
block() {
  awk -v heading="## $1" -v want="$2" '
    /^## / { inside = ($0 == heading) }
    inside && /^```/ { if (fenced) fenced = 0; else { fenced = 1; n++ }; next }
    inside && fenced && n == want { print }' README.md
}
first=$(block "First run" 1)
shown=$(block "First run" 2)
second=$(block "Run every test" 1)
for name in first second; do
  lines=$(grep -c . <<<"${!name}" || true)
  [ "$lines" = 1 ] || fail "the $name command should be one line, found $lines"
done

if ! bash -c "$first" </dev/null >"$work/first.out" 2>&1; then
  tail -n 30 "$work/first.out" >&2
  fail "the first command failed: $first"
fi
cmp examples/interchange.segments segments.txt ||
  fail "segments.txt is not examples/interchange.segments"
tail -n "$(wc -l <<<"$shown")" "$work/first.out" | tr -d '\r' >"$work/last"
diff -u <(printf '%s\n' "$shown") "$work/last" ||
  fail "the first command's output does not end as the README shows"

grep -qxF -- "$second" .ci/run || fail ".ci/run does not run the README's second command: $second"

# A machine without GoogleTest: no installed package, no sources.
cmake -S . -B "$work/bare" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DZEVRIN_GTEST_SOURCE="$work/none" >"$work/bare.out" 2>&1 ||
  { cat "$work/bare.out" >&2; fail "configuring without GoogleTest failed"; }
said=$(grep -c GoogleTest "$work/bare.out" || true)
[ "$said" = 1 ] || fail "without GoogleTest CMake should say so once, said it $said times"
cmake --build "$work/bare" >"$work/bare.out" 2>&1 ||
  { cat "$work/bare.out" >&2; fail "building without GoogleTest failed"; }
"$work/bare/zevrin" examples/interchange.edi "$work/bare.txt" 3 "'" >/dev/null
cmp examples/interchange.segments "$work/bare.txt"
echo "readme: first command as written, .ci/run's command, build without GoogleTest: checked"
