#!/usr/bin/env bash
# The install and the Debian package, from a configured and built build/:
# `cmake --install` into an empty prefix gives exactly the three executables and their man
# pages, the man pages render without a warning, zevrin and zevrin-edi inside the .deb split
# an interchange, and zevrin-rec inside it writes the records of a VB file as lines.
# With CI=true and root, the .deb is also installed with dpkg -i, used, and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install build --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort) > "$work/files"
printf '%s\n' ./bin/zevrin ./bin/zevrin-edi ./bin/zevrin-rec ./share/man/man1/zevrin-edi.1 \
  ./share/man/man1/zevrin-rec.1 ./share/man/man1/zevrin.1 | diff -u - "$work/files"

for page in doc/zevrin.1 doc/zevrin-edi.1 doc/zevrin-rec.1; do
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
# A block of two records in 037: "AB" and "1".
printf '\x00\x0f\x00\x00\x00\x06\x00\x00\xc1\xc2\x00\x05\x00\x00\xf1' > "$work/in.rdw"
printf 'AB\r\n1\r\n' > "$work/want-rec"
"$work/deb/usr/bin/zevrin-rec" -o "$work/out-rec" "$work/in.rdw"
cmp "$work/want-rec" "$work/out-rec"

if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ] && ! dpkg-query -W zevrin >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  /usr/bin/zevrin "$work/in.edi" "$work/out2" 3 "'" >/dev/null
  /usr/bin/zevrin-edi "$work/in.edi" > "$work/out2-edi"
  /usr/bin/zevrin-rec "$work/in.rdw" > "$work/out2-rec"
  dpkg -r zevrin >/dev/null
  cmp "$work/want" "$work/out2"
  cmp "$work/want" "$work/out2-edi"
  cmp "$work/want-rec" "$work/out2-rec"
  echo "package: installed with dpkg -i, split an interchange, removed"
fi
echo "package: install tree, man pages and .deb checked"
