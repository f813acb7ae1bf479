#!/usr/bin/env bash
# Times zevrin-rec --copybook against a plain copy of the same file: fixed records of 500
# bytes that mix text, zoned, packed and binary fields (60 columns, 12 of them in a table),
# into CSV and into JSON lines. Prints the medians, the ratios to the copy, the MB/s of each,
# and the peak memory. Needs hyperfine.
#   bench/copybook.sh [MiB]        default 256
# BENCH_RUNS sets the runs per command (5); BENCH_DIR replaces /dev/shm/zevrin-copybook-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
dir=${BENCH_DIR:-/dev/shm/zevrin-copybook-bench}
runs=${BENCH_RUNS:-5}
bytes=$((mib * 1024 * 1024))

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zevrin-rec copybook_tool bench_tool >/dev/null
zr=$PWD/build/zevrin-rec
tool=$PWD/build/bench/copybook_tool

mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
"$tool" copybook "$dir/bench.cpy"
"$tool" records "$bytes" "$dir/records.dat"
size=$(stat -c %s "$dir/records.dat")
args="--copybook $dir/bench.cpy --recfm FB --lrecl 500"

# Every record decodes without a fault before its speed means anything.
"$zr" $args -o "$dir/out.csv" "$dir/records.dat"
[ "$(wc -l <"$dir/out.csv")" -eq $((size / 500 + 1)) ]
rm -f "$dir/out.csv"

# The copy and both formats, timed twice, the second time in the reverse order, since one
# order alone drifts by several percent.
names=(copy csv jsonl)
cmds=("dd if=$dir/records.dat of=$dir/out0 bs=128K" "$zr $args -o $dir/out1 $dir/records.dat"
      "$zr $args --format jsonl -o $dir/out2 $dir/records.dat")
for order in forward reverse; do
  opts=()
  for ((i = 0; i < 3; i++)); do
    j=$i
    [ "$order" = reverse ] && j=$((2 - i))
    opts+=(-n "${names[j]}" "${cmds[j]}")
  done
  hyperfine -N --style basic -w 1 -r "$runs" --export-json "$dir/$order.json" "${opts[@]}" \
    >/dev/null
  rm -f "$dir"/out*
done

echo "zevrin-rec --copybook on $mib MiB of FB 500: medians, ratios to the copy, MB/s"
/usr/bin/python3 - "$dir" "$size" <<'PY'
import json, sys
folder, size = sys.argv[1], int(sys.argv[2])
for order in ("forward", "reverse"):
    m = {r["command"]: r["median"] for r in json.load(open(f"{folder}/{order}.json"))["results"]}
    c = m["copy"]
    print(f"  {order:8} copy {c:.3f}s ({size / c / 1e6:.0f} MB/s)", end="")
    for name in ("csv", "jsonl"):
        t = m[name]
        print(f"  {name} {t:.3f}s ({t / c:.2f}x copy, {size / t / 1e6:.0f} MB/s)", end="")
    print()
PY
peak=$("$PWD/build/bench/bench_tool" peak "$zr" $args --format jsonl -o /dev/null "$dir/records.dat")
echo "  peak memory of zevrin-rec --copybook --format jsonl: $peak KiB"
