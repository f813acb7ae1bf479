#!/usr/bin/env bash
# The install and the Debian package, from a configured and built build/:
# `cmake --install` into an empty prefix gives exactly both executables and their man pages,
# the man pages render without a warning, and both executables inside the .deb split an
# interchange.
# With CI=true and root, the .deb is also installed with dpkg -i, used, and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install build --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort) > "$work/files"
printf '%s\n' ./bin/zevrin ./bin/zevrin-edi ./share/man/man1/zevrin-edi.1 \
  ./share/man/man1/zevrin.1 | diff -u - "$work/files"

for page in doc/zevrin.1 doc/zevrin-edi.1; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man page warnings in $page:"; echo "$warnings"; exit 1
  fi
done

rm -f build/zevrin_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/zevrin_*.deb)
printf "UNB+X'UNH+Y'UNT+Z'" > "$work/in.edi"
printf "UNB+X'\r\nUNH+Y'\r\nUNT+Z'\r\n" > "$work/want"
dpkg-deb -x "$deb" "$work/deb"
"$work/deb/usr/bin/zevrin" "$work/in.edi" "$work/out" 3 "'" >/dev/null
cmp "$work/want" "$work/out"
"$work/deb/usr/bin/zevrin-edi" -o "$work/out-edi" "$work/in.edi"
cmp "$work/want" "$work/out-edi"

if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ] && ! dpkg-query -W zevrin >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  /usr/bin/zevrin "$work/in.edi" "$work/out2" 3 "'" >/dev/null
  /usr/bin/zevrin-edi "$work/in.edi" > "$work/out2-edi"
  dpkg -r zevrin >/dev/null
  cmp "$work/want" "$work/out2"
  cmp "$work/want" "$work/out2-edi"
  echo "package: installed with dpkg -i, split an interchange, removed"
fi
echo "package: install tree, man pages and .deb checked"
