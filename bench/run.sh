#!/usr/bin/env bash
# Times zevrin against a plain copy of the same file and against a perl one-liner that does
# the same job, and zevrin-edi against a plain copy of an interchange and of the same
# interchange wrapped at 80 columns, and prints the ratios and the peak memory. Needs
# hyperfine and perl (apt-get install hyperfine).
#   bench/run.sh [MiB]        default 256
# Inputs and outputs live in a tmpfs (/dev/shm, or $BENCH_DIR), so that the figures measure
# the tools and not the disk's writeback.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
dir=${BENCH_DIR:-/dev/shm/zevrin-bench}
runs=${BENCH_RUNS:-15}
bytes=$((mib * 1024 * 1024))

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zevrin zevrin-edi bench_tool >/dev/null
z=$PWD/build/zevrin
ze=$PWD/build/zevrin-edi
tool=$PWD/build/bench/bench_tool

mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
"$tool" random "$bytes" "$dir/random.bin"
"$tool" edifact "$bytes" "$dir/edifact.edi"
"$tool" interchange "$bytes" "$dir/interchange.edi"
"$tool" wrap 80 "$dir/interchange.edi" "$dir/wrapped.edi"

perl_fixed='open I,"<:raw",$ARGV[0]; open O,">:raw",$ARGV[1]; $/=\255; while(<I>){print O $_,"\r\n"}'
perl_pattern='open I,"<:raw",$ARGV[0]; open O,">:raw",$ARGV[1]; $/=chr(39); while(<I>){print O $_,"\r\n"}'

# The outputs must agree before their speed means anything.
"$z" "$dir/random.bin" "$dir/z.out" 0 255 >/dev/null
perl -e "$perl_fixed" "$dir/random.bin" "$dir/perl.out"
cmp "$dir/z.out" "$dir/perl.out"
"$z" "$dir/edifact.edi" "$dir/z.out" 3 "'" >/dev/null
perl -e "$perl_pattern" "$dir/edifact.edi" "$dir/perl.out"
cmp "$dir/z.out" "$dir/perl.out"
"$ze" -o "$dir/z.out" "$dir/interchange.edi"
"$ze" --unwrap -o "$dir/perl.out" "$dir/wrapped.edi"
cmp "$dir/z.out" "$dir/perl.out"
rm -f "$dir/z.out" "$dir/perl.out"

json=$dir/results.json
hyperfine -N --style basic -w 3 -r "$runs" --export-json "$json" \
  -n copy "dd if=$dir/random.bin of=$dir/copy.out bs=128K" \
  -n len255 "$z $dir/random.bin $dir/z.out 0 255" \
  -n len80 "$z $dir/random.bin $dir/z.out 0 80" \
  -n len1 "$z $dir/random.bin $dir/z.out 0 1" \
  -n perl255 "perl -e '$perl_fixed' $dir/random.bin $dir/perl.out" \
  -n copy_edi "dd if=$dir/edifact.edi of=$dir/copy.out bs=128K" \
  -n pattern "$z $dir/edifact.edi $dir/z.out 3 \"'\"" \
  -n perl_pattern "perl -e '$perl_pattern' $dir/edifact.edi $dir/perl.out" \
  -n copy_ic "dd if=$dir/interchange.edi of=$dir/copy.out bs=128K" \
  -n edi "$ze -o $dir/z.out $dir/interchange.edi" \
  -n copy_wrapped "dd if=$dir/wrapped.edi of=$dir/copy.out bs=128K" \
  -n edi_unwrap "$ze --unwrap -o $dir/z.out $dir/wrapped.edi" >/dev/null

perl -MJSON::PP -e '
  local $/; open my $f, "<", $ARGV[0] or die; my $r = decode_json(<$f>);
  my %t = map { $_->{command} => $_->{median} } @{$r->{results}};
  printf "%-36s %9s %8s\n", "median of '"$runs"' runs, '"$mib"' MiB", "seconds", "ratio";
  my @rows = (["copy (dd bs=128K)", "copy", "copy"],
              ["zevrin length 255 / copy", "len255", "copy"],
              ["zevrin length 80 / copy", "len80", "copy"],
              ["zevrin length 1 / copy", "len1", "copy"],
              ["zevrin length 255 / perl", "len255", "perl255"],
              ["zevrin pattern / copy", "pattern", "copy_edi"],
              ["zevrin pattern / perl", "pattern", "perl_pattern"],
              ["zevrin-edi / copy", "edi", "copy_ic"],
              ["zevrin-edi --unwrap (80 col) / copy", "edi_unwrap", "copy_wrapped"]);
  printf "%-36s %9.3f %8.2f\n", $_->[0], $t{$_->[1]}, $t{$_->[1]} / $t{$_->[2]} for @rows;
' "$json"

for args in "random.bin 0 255" "random.bin 0 1" "edifact.edi 3 '"; do
  set -- $args
  kib=$("$tool" peak "$z" "$dir/$1" "$dir/z.out" "$2" "$3" | tail -n 1)
  echo "peak memory, zevrin $2 $3: $kib KiB"
done
for args in "interchange.edi" "--unwrap wrapped.edi"; do
  set -- $args
  kib=$("$tool" peak "$ze" -o "$dir/z.out" "${@:1:$#-1}" "$dir/${!#}" | tail -n 1)
  echo "peak memory, zevrin-edi $args: $kib KiB"
done
# Memory must not grow with the input: 1 MiB and 5 GiB through a pipe.
for size in $((1 << 20)) $((5 << 30)); do
  kib=$("$tool" interchange "$size" - | "$tool" peak "$ze" -o /dev/null | tail -n 1)
  echo "peak memory, zevrin-edi, $size bytes from a pipe: $kib KiB"
done
