#!/usr/bin/env bash
# tools/install-missing.sh against stand-ins for dpkg-query, id, sudo and apt-get on a PATH
# of their own: which packages it installs, as whom, what it says, and how it fails.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/tools/install-missing.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bin=$work/bin
mkdir "$bin"
for tool in bash env grep mktemp tail rm cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat >"$bin/dpkg-query" <<'END'
#!/bin/bash
for package; do :; done
case " $FAKE_MISSING " in *" $package "*) exit 1 ;; esac
printf 'install ok installed'
END
cat >"$bin/id" <<'END'
#!/bin/bash
echo "$FAKE_UID"
END
cat >"$bin/apt-get" <<'END'
#!/bin/bash
echo "apt-get $* [${DEBIAN_FRONTEND:-}]" >>"$FAKE_LOG"
echo "apt-get progress"
if [ "$1" = install ] && [ -n "$FAKE_APT_FAIL" ]; then echo "E: no such package"; exit 100; fi
END
cat >"$work/sudo" <<'END'
#!/bin/bash
printf 'sudo ' >>"$FAKE_LOG"
exec "$@"
END
chmod +x "$bin"/* "$work/sudo"

failures=0
# expect PURPOSE MISSING UID SUDO(yes/no) APT_FAILS(yes/no) STATUS STDOUT APT_CALLS STDERR
expect() {
  local purpose=$1 missing=$2 uid=$3 has_sudo=$4 apt_fail=$5 status=0
  rm -f "$bin/sudo"
  [ "$has_sudo" = yes ] && cp "$work/sudo" "$bin/sudo"
  : >"$work/log"
  env -i PATH="$bin" FAKE_MISSING="$missing" FAKE_UID="$uid" FAKE_LOG="$work/log" \
    FAKE_APT_FAIL="${apt_fail#no}" bash "$script" "$purpose" >"$work/out" 2>"$work/err" ||
    status=$?
  local what want got
  for what in status out log err; do
    case $what in
      status) want=$6 got=$status ;;
      out) want=$7 got=$(cat "$work/out") ;;
      log) want=$8 got=$(cat "$work/log") ;;
      err) want=$9 got=$(cat "$work/err") ;;
    esac
    if [ "$want" != "$got" ]; then
      printf '%s, missing [%s], uid %s, sudo %s: %s\n  want: %s\n  got:  %s\n' "$purpose" \
        "$missing" "$uid" "$has_sudo" "$what" "$want" "$got"
      failures=$((failures + 1))
    fi
  done
}
me="install-missing.sh"
update="apt-get update -q []"
install="apt-get install -y -q"

expect test "" 0 no no 0 "" "" ""
expect test "clang wine" 0 no no 0 \
  "$me: installing clang wine with apt-get, needed to run every test" \
  "$update"$'\n'"$install clang wine [noninteractive]" ""
# Only the packages of the purpose asked for.
expect build "cmake clang" 0 yes no 0 \
  "$me: installing cmake with apt-get, needed to build zevrin" \
  "$update"$'\n'"$install cmake [noninteractive]" ""
expect build "ninja-build" 1000 yes no 0 \
  "$me: installing ninja-build with sudo apt-get, needed to build zevrin" \
  "sudo $update"$'\n'"sudo $install ninja-build [noninteractive]" ""
expect build "g++" 1000 no no 1 "" "" \
  "$me: g++ missing to build zevrin; as root: apt-get install g++"
expect test "cppcheck" 0 no yes 1 \
  "$me: installing cppcheck with apt-get, needed to run every test" \
  "$update"$'\n'"$install cppcheck [noninteractive]" \
  "apt-get progress"$'\n'"apt-get progress"$'\n'"E: no such package"$'\n'"$me: apt-get failed"
expect deploy "" 0 no no 2 "" "" "usage: $script build|test"

[ "$failures" -eq 0 ] && echo "install-missing: all cases pass"
[ "$failures" -eq 0 ]
