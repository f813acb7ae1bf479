#!/usr/bin/env bash
# Times zevrin against a plain copy of the same file and against a perl one-liner that does
# the same job, and zevrin-edi against a plain copy of an interchange and of the same
# interchange wrapped at 80 columns; zevrin-edi --check and --list beside its segment output
# on a well-formed interchange of messages; and zevrin-edi on a flood of segments that start
# with ISA and are no header, beside the same with IXA; zevrin-edi --split by interchange and
# by message packed to 1 MiB beside its segment output, and by message (one file each)
# beside a loop that only creates and writes files of the same sizes. Prints the ratios and
# the peak memory. Needs hyperfine and perl (apt-get install hyperfine).
#   bench/run.sh [MiB]        default 256
# BENCH_RUNS sets the runs per command (15); BENCH_OTHER names a second zevrin executable,
# and BENCH_OTHER_EDI a second zevrin-edi, timed in the same runs, to compare two builds side
# by side.
# Inputs and outputs live in a tmpfs (/dev/shm, or $BENCH_DIR), so that the figures measure
# the tools and not the disk's writeback.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
dir=${BENCH_DIR:-/dev/shm/zevrin-bench}
runs=${BENCH_RUNS:-15}
other=${BENCH_OTHER:-}
other_edi=${BENCH_OTHER_EDI:-}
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
"$tool" dense "$bytes" "$dir/dense.edi"
"$tool" interchange "$bytes" "$dir/interchange.edi"
"$tool" wrap 80 "$dir/interchange.edi" "$dir/wrapped.edi"
# The interchange above is noise to an envelope reader (UNH and UNT among random tags, a
# fault every few segments), so --list and --check get messages with right envelopes.
"$tool" messages "$bytes" "$dir/messages.edi"
# For --split: one interchange of 1 MiB per MiB of the run, each with its envelope.
"$tool" interchanges "$mib" $((1 << 20)) "$dir/split.edi"
flood=$((4 << 20))
"$tool" flood ISA "$flood" "$dir/isa.edi"
"$tool" flood IXA "$flood" "$dir/ixa.edi"

perl_fixed='open I,"<:raw",$ARGV[0]; open O,">:raw",$ARGV[1]; $/=\255; while(<I>){print O $_,"\r\n"}'
perl_pattern='open I,"<:raw",$ARGV[0]; open O,">:raw",$ARGV[1]; $/=chr(39); while(<I>){print O $_,"\r\n"}'

# The outputs must agree before their speed means anything.
"$z" "$dir/random.bin" "$dir/z.out" 0 255 >/dev/null
perl -e "$perl_fixed" "$dir/random.bin" "$dir/perl.out"
cmp "$dir/z.out" "$dir/perl.out"
for input in edifact dense; do
  "$z" "$dir/$input.edi" "$dir/z.out" 3 "'" >/dev/null
  perl -e "$perl_pattern" "$dir/$input.edi" "$dir/perl.out"
  cmp "$dir/z.out" "$dir/perl.out"
done
"$ze" -o "$dir/z.out" "$dir/interchange.edi"
"$ze" --unwrap -o "$dir/perl.out" "$dir/wrapped.edi"
cmp "$dir/z.out" "$dir/perl.out"
# The well-formed interchange has no fault, and its listing a row per message.
"$ze" --check "$dir/messages.edi"
"$ze" --list -o "$dir/z.out" "$dir/messages.edi"
[ "$(wc -l <"$dir/z.out")" -gt 1 ]
[ "$("$ze" "$dir/isa.edi" | wc -l)" -eq "$("$ze" "$dir/ixa.edi" | wc -l)" ]
# A piece per interchange, each without a fault; a piece per message, whose sizes the loop
# that only writes files is given, in the order they were made.
pieces=$dir/pieces
mkdir "$pieces"
"$ze" --split=interchange -d "$pieces" -o "$dir/z.out" "$dir/split.edi"
[ "$(find "$pieces" -type f | wc -l)" -eq "$mib" ]
"$ze" --check "$pieces"/*
rm -rf "$pieces" && mkdir "$pieces"
"$ze" --split=message -d "$pieces" -o "$dir/z.out" "$dir/split.edi"
find "$pieces" -type f -printf '%f %s\n' | sort | cut -d' ' -f2 >"$dir/sizes"
[ "$(wc -l <"$dir/sizes")" -eq "$(($(wc -l <"$dir/z.out") - 1))" ]
rm -rf "$pieces" && mkdir "$pieces"
"$tool" files "$dir/sizes" "$pieces"
rm -rf "$pieces" "$dir/z.out" "$dir/perl.out"

# One case: the copy of INPUT and each NAME=COMMAND after it (one with an empty COMMAND is
# left out), printf formats whose %s is the output file, timed twice: the second time in the
# reverse order and with the output files swapped, since one order alone drifted by up to
# 10%. The medians go to $dir/NAME-forward.json and NAME-reverse.json. PREPARE, when set,
# runs before each run of every command.
time_case() {
  local name=$1 input=$2 pair
  shift 2
  local -a names=(copy) cmds=("dd if=$input of=%s bs=128K")
  for pair in "$@"; do
    [ -n "${pair#*=}" ] || continue
    names+=("${pair%%=*}")
    cmds+=("${pair#*=}")
  done
  local count=${#names[@]} order i j
  for order in forward reverse; do
    local -a opts=()
    for ((i = 0; i < count; i++)); do
      j=$i
      [ "$order" = reverse ] && j=$((count - 1 - i))
      # shellcheck disable=SC2059
      opts+=(-n "${names[j]}" "$(printf "${cmds[j]}" "$dir/out$i")")
    done
    [ -z "${PREPARE:-}" ] || opts=(--prepare "$PREPARE" "${opts[@]}")
    hyperfine -N --style basic -w 2 -r "$runs" --export-json "$dir/$name-$order.json" \
      "${opts[@]}" >/dev/null
  done
  rm -f "$dir"/out*
}

# zevrin on INPUT with the last two arguments, and the other build the same way.
time_zevrin() {
  local name=$1 input=$2 args=$3
  time_case "$name" "$input" "zevrin=$z $input %s $args" "other=${other:+$other $input %s $args}"
}

time_zevrin len255 "$dir/random.bin" "0 255"
time_zevrin len80 "$dir/random.bin" "0 80"
time_zevrin len1 "$dir/random.bin" "0 1"
time_zevrin edifact "$dir/edifact.edi" "3 \"'\""
time_zevrin dense "$dir/dense.edi" "3 \"'\""
time_case edi "$dir/interchange.edi" "zevrin=$ze -o %s $dir/interchange.edi" \
  "other=${other_edi:+$other_edi -o %s $dir/interchange.edi}"
time_case edi_unwrap "$dir/wrapped.edi" "zevrin=$ze --unwrap -o %s $dir/wrapped.edi" \
  "other=${other_edi:+$other_edi --unwrap -o %s $dir/wrapped.edi}"
# --check writes nothing; its %s-less command ignores the output file.
time_case edi_check "$dir/messages.edi" "zevrin=$ze --check $dir/messages.edi" \
  "other=${other_edi:+$other_edi --check $dir/messages.edi}" \
  "segments=$ze -o %s $dir/messages.edi"
time_case edi_list "$dir/messages.edi" "zevrin=$ze --list -o %s $dir/messages.edi" \
  "other=${other_edi:+$other_edi --list -o %s $dir/messages.edi}" \
  "segments=$ze -o %s $dir/messages.edi"
time_case isa_flood "$dir/isa.edi" "zevrin=$ze -o %s $dir/isa.edi" \
  "ixa=$ze -o %s $dir/ixa.edi"
# Pieces go to a folder emptied before each run; the manifest is the output file.
fresh="bash -c 'rm -rf $pieces && mkdir $pieces'"
PREPARE=$fresh time_case split "$dir/split.edi" \
  "zevrin=$ze --split=interchange -d $pieces -o %s $dir/split.edi" \
  "other=${other_edi:+$other_edi --split=interchange -d $pieces -o %s $dir/split.edi}" \
  "packed=$ze --split=message --max-bytes 1M -d $pieces -o %s $dir/split.edi" \
  "segments=$ze -o %s $dir/split.edi"
PREPARE=$fresh time_case split_message "$dir/split.edi" \
  "zevrin=$ze --split=message -d $pieces -o %s $dir/split.edi" \
  "other=${other_edi:+$other_edi --split=message -d $pieces -o %s $dir/split.edi}" \
  "files=$tool files $dir/sizes $pieces"
rm -rf "$pieces"
hyperfine -N --style basic -w 1 -r 3 --export-json "$dir/perl.json" \
  -n len255 "perl -e '$perl_fixed' $dir/random.bin $dir/perl.out" \
  -n edifact "perl -e '$perl_pattern' $dir/edifact.edi $dir/perl.out" >/dev/null
rm -f "$dir/perl.out"

perl -MJSON::PP -e '
  my ($dir, $runs, $mib, $other) = @ARGV;
  sub medians { local $/; open my $f, "<", $_[0] or die "$_[0]: $!"; my $r = decode_json(<$f>);
                return { map { $_->{command} => $_->{median} } @{$r->{results}} }; }
  my @rows = (["zevrin length 255", "len255"], ["zevrin length 80", "len80"],
              ["zevrin length 1", "len1"], ["zevrin pattern, EDIFACT-like", "edifact"],
              ["zevrin pattern, every byte", "dense"], ["zevrin-edi", "edi"],
              ["zevrin-edi --unwrap, 80 col", "edi_unwrap"],
              ["zevrin-edi --check", "edi_check"], ["zevrin-edi --list -o FILE", "edi_list"],
              ["zevrin-edi, ISA flood", "isa_flood"],
              ["zevrin-edi --split=interchange", "split"],
              ["zevrin-edi --split=message", "split_message"]);
  printf "median of %d runs, %d MiB: seconds in the forward and the reverse order; ratios to\n" .
         "the copy in each order and their mean%s\n", $runs, $mib, $other ? "; other: the build BENCH_OTHER or BENCH_OTHER_EDI names" : "";
  printf "%-31s %15s %15s %17s", "", "copy", "tool", "tool / copy";
  printf " %15s %17s", "other", "other / copy" if $other;
  print "\n";
  my $perl = medians("$dir/perl.json");
  my %tool;
  for my $row (@rows) {
    my ($label, $case) = @$row;
    my ($f, $r) = map { medians("$dir/$case-$_.json") } qw(forward reverse);
    printf "%-31s %7.3f %7.3f", $label, $f->{copy}, $r->{copy};
    for my $t ("zevrin", "other") {
      next unless exists $f->{$t};
      my ($rf, $rr) = ($f->{$t} / $f->{copy}, $r->{$t} / $r->{copy});
      printf " %7.3f %7.3f %5.2f %5.2f %5.2f", $f->{$t}, $r->{$t}, $rf, $rr, ($rf + $rr) / 2;
    }
    print "\n";
    $tool{$case} = ($f->{zevrin} + $r->{zevrin}) / 2;
  }
  printf "zevrin / perl: length 255 %.2f, pattern EDIFACT-like %.2f\n",
         $tool{len255} / $perl->{len255}, $tool{edifact} / $perl->{edifact};
  # Beside the segment output of the same file in the same runs, the ISA flood beside the
  # same flood of IXA, one file per message beside a loop that only writes such files:
  # ratios in each order and their mean.
  for my $row (["zevrin-edi --check / segments", "edi_check", "zevrin", "segments"],
               ["zevrin-edi --list / segments", "edi_list", "zevrin", "segments"],
               ["zevrin-edi ISA flood / IXA flood", "isa_flood", "zevrin", "ixa"],
               ["--split=interchange / segments", "split", "zevrin", "segments"],
               ["--split=message 1M / segments", "split", "packed", "segments"],
               ["--split=message / files loop", "split_message", "zevrin", "files"]) {
    my ($label, $case, $tool, $base) = @$row;
    my ($f, $r) = map { medians("$dir/$case-$_.json") } qw(forward reverse);
    my ($rf, $rr) = ($f->{$tool} / $f->{$base}, $r->{$tool} / $r->{$base});
    printf "%-33s %7.3f %7.3f s beside %7.3f %7.3f s: %5.2f %5.2f %5.2f\n", $label,
           $f->{$tool}, $r->{$tool}, $f->{$base}, $r->{$base}, $rf, $rr, ($rf + $rr) / 2;
  }
' "$dir" "$runs" "$mib" "$other$other_edi"

for args in "random.bin 0 255" "random.bin 0 1" "edifact.edi 3 '" "dense.edi 3 '"; do
  set -- $args
  kib=$("$tool" peak "$z" "$dir/$1" "$dir/z.out" "$2" "$3" | tail -n 1)
  echo "peak memory, zevrin $2 $3 on $1: $kib KiB"
done
for args in "interchange.edi" "--unwrap wrapped.edi"; do
  set -- $args
  kib=$("$tool" peak "$ze" -o "$dir/z.out" "${@:1:$#-1}" "$dir/${!#}" | tail -n 1)
  echo "peak memory, zevrin-edi $args: $kib KiB"
done
rm -f "$dir/z.out"
# Memory must not grow with the input: 1 MiB and 5 GiB through a pipe.
for size in $((1 << 20)) $((5 << 30)); do
  kib=$("$tool" interchange "$size" - | "$tool" peak "$ze" -o /dev/null | tail -n 1)
  echo "peak memory, zevrin-edi, $size bytes from a pipe: $kib KiB"
done
for size in $((1 << 20)) $((5 << 30)); do
  kib=$("$tool" messages "$size" - | "$tool" peak "$ze" --check | tail -n 1)
  echo "peak memory, zevrin-edi --check, $size bytes from a pipe: $kib KiB"
done
# --split=message from a pipe. Pieces of 1 MiB of messages fit the tmpfs; 5 GiB of them would
# not, so there the type asked for never occurs: every segment is still cut, every envelope
# read and every message routed, and nothing is written.
mkdir "$pieces"
for args in "$((1 << 20))" "$((1 << 20)) --type=NONE" "$((5 << 30)) --type=NONE"; do
  set -- $args
  rm -rf "$pieces" && mkdir "$pieces"
  kib=$("$tool" messages "$1" - |
    "$tool" peak "$ze" --split=message "${@:2}" -d "$pieces" -o /dev/null | tail -n 1)
  echo "peak memory, zevrin-edi --split=message${2:+ $2}, $1 bytes from a pipe: $kib KiB"
done
rm -rf "$pieces"
