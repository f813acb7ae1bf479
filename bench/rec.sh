#!/usr/bin/env bash
# Times zevrin-rec against a plain copy of the same file, and prints beside it iconv turning
# the same bytes from IBM-1047 into UTF-8 (no framing, no line ends): fixed records of 100
# bytes of text in 1047 into UTF-8 lines, and VB records of 1 to 200 bytes in blocks of at
# most 27998; and --encode of the text each of those gives back into the same format, beside
# iconv from UTF-8 into IBM-1047. Prints the medians, the ratios to the copy and to iconv,
# and the peak memory.
# Needs hyperfine.
#   bench/rec.sh [MiB]        default 256
# BENCH_RUNS sets the runs per command (7); BENCH_DIR replaces /dev/shm/zevrin-rec-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
dir=${BENCH_DIR:-/dev/shm/zevrin-rec-bench}
runs=${BENCH_RUNS:-7}
bytes=$((mib * 1024 * 1024))

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zevrin-rec rec_tool bench_tool >/dev/null
zr=$PWD/build/zevrin-rec
tool=$PWD/build/bench/rec_tool

mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
"$tool" fb100 "$bytes" "$dir/fb100.dat"
"$tool" vb "$bytes" "$dir/vb.rdw"

# The output must be right before its speed means anything: without its line ends, the
# text of the fixed records is what iconv makes of the same bytes.
"$zr" --recfm FB --lrecl 100 --codepage 1047 --eol none -o "$dir/z.out" "$dir/fb100.dat"
iconv -f IBM-1047 -t UTF-8 "$dir/fb100.dat" | cmp - "$dir/z.out"
rm -f "$dir/z.out"

# The texts for --encode, which must give the records back: the fixed ones byte for byte;
# the VB ones as the same text, since a block ends where its next record does not fit and the
# generator drew that record again.
"$zr" --recfm FB --lrecl 100 --codepage 1047 -o "$dir/fb100.txt" "$dir/fb100.dat"
"$zr" --recfm VB --codepage 1047 -o "$dir/vb.txt" "$dir/vb.rdw"
"$zr" --encode --recfm FB --lrecl 100 --codepage 1047 -o "$dir/z.out" "$dir/fb100.txt"
cmp "$dir/z.out" "$dir/fb100.dat"
"$zr" --encode --recfm VB --codepage 1047 -o "$dir/z.out" "$dir/vb.txt"
"$zr" --recfm VB --codepage 1047 "$dir/z.out" | cmp - "$dir/vb.txt"
rm -f "$dir/z.out"

# One case: the copy, zevrin-rec and iconv on INPUT, timed twice, the second time in the
# reverse order, since one order alone drifts by several percent.
time_case() {
  local name=$1 input=$2 args=$3 order
  local iconv_args=${4:--f IBM-1047 -t UTF-8}
  local -a names=(copy zevrin-rec iconv)
  local -a cmds=("dd if=$input of=$dir/out0 bs=128K" "$zr $args -o $dir/out1 $input"
                 "bash -c 'iconv $iconv_args $input >$dir/out2'")
  for order in forward reverse; do
    local -a opts=()
    local i j
    for ((i = 0; i < 3; i++)); do
      j=$i
      [ "$order" = reverse ] && j=$((2 - i))
      opts+=(-n "${names[j]}" "${cmds[j]}")
    done
    hyperfine -N --style basic -w 1 -r "$runs" --export-json "$dir/$name-$order.json" \
      "${opts[@]}" >/dev/null
  done
  rm -f "$dir"/out*
}

time_case fb100 "$dir/fb100.dat" "--recfm FB --lrecl 100 --codepage 1047"
time_case vb "$dir/vb.rdw" "--recfm VB --codepage 1047"
time_case enc-fb "$dir/fb100.txt" "--encode --recfm FB --lrecl 100 --codepage 1047" \
  "-f UTF-8 -t IBM-1047"
time_case enc-vb "$dir/vb.txt" "--encode --recfm VB --codepage 1047" "-f UTF-8 -t IBM-1047"

median() { # FILE NAME: the median in seconds
  /usr/bin/python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    if r["command"] == sys.argv[2]: print(r["median"])' "$1" "$2"
}
echo "zevrin-rec on $mib MiB: medians (forward, reverse), ratios to the copy and to iconv"
for name in fb100 vb enc-fb enc-vb; do
  for order in forward reverse; do
    c=$(median "$dir/$name-$order.json" copy)
    z=$(median "$dir/$name-$order.json" zevrin-rec)
    i=$(median "$dir/$name-$order.json" iconv)
    /usr/bin/python3 -c '
import sys
n, o, c, z, i = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:])
print(f"  {n:6} {o:8} copy {c:.3f}s  zevrin-rec {z:.3f}s ({z/c:.2f}x copy)"
      f"  iconv {i:.3f}s ({i/c:.2f}x copy; zevrin-rec takes {z/i:.2f} of its time)")' \
      "$name" "$order" "$c" "$z" "$i"
  done
done
peak=$("$PWD/build/bench/bench_tool" peak "$zr" --recfm VB --codepage 1047 -o /dev/null "$dir/vb.rdw")
echo "  peak memory of zevrin-rec on the VB file: $peak KiB"
peak=$("$PWD/build/bench/bench_tool" peak "$zr" --encode --recfm VB --codepage 1047 -o /dev/null \
  "$dir/vb.txt")
echo "  peak memory of zevrin-rec --encode of its text: $peak KiB"
