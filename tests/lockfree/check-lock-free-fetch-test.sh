#!/usr/bin/env bash
# Usage: check-lock-free-fetch-test.sh CHECK
#
# The lock-free check, CHECK, read against a small aarch64 fixture
# (fixtures/stubs-aarch64.txt) with the code a linker adds between functions:
# right after getTimer() a branch over that code, an erratum stub (a moved
# load and a branch back into clearLog(), whose indirect call no fetch
# reaches), a stub into pthread_mutex_lock, a veneer (adrp, add, br x16) to a
# function that allocates, and a stub that jumps through a loaded register.
# As linked, no fetch reaches any of it and the check passes: the code after
# getTimer()'s extent is not getTimer()'s. Each case below then makes a fetch
# branch into one of those stubs, and the check must follow it to its target
# and fail on what it finds there, with the message given.
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/fixtures/stubs-aarch64.txt"
objdump="$here/fixtures/fake-objdump.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timer='_ZN5quenz6soltra4tavi9Connector8getTimerEv'
# name|sed edit of the fixture|expected status|a line the output must hold (ERE)
cases=(
  "as linked||0|^2 fetches of .* take no lock$"
  "getTimer()'s filled path into the stub that locks|s/^    102c:\tnop$/    102c:\tbl\t104c <$timer+0x2c>/|1|getTimer\(\) reaches pthread_mutex_lock, which takes a lock"
  "a fetch into the veneer to a function that allocates|s/^    1008:\tnop$/    1008:\tbl\t1050 <$timer+0x30>/|1|getLog\(\) calls operator new\(unsigned long\) outside the library"
  "a fetch into the stub that jumps through a register|s/^    1008:\tnop$/    1008:\tbl\t105c <$timer+0x3c>/|1|getLog\(\): .*'br.x16 \(in a linker stub at 0x105c\)', which cannot be followed"
  "getTimer() into the erratum stub, judged at its target|s/^    102c:\tnop$/    102c:\tbl\t1044 <$timer+0x24>/|1|getTimer\(\): .*clearLog\(\) calls or jumps through 'blr.x2'"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name edit status expected <<<"$entry"
  input="$work/lib.txt"
  if [ -n "$edit" ]; then
    sed "$edit" "$fixture" >"$input"
    # An edit that matches nothing would leave the fixture as linked.
    if cmp -s "$fixture" "$input"; then
      echo "FAIL [$name]: the edit changes nothing in the fixture"; failed=$((failed + 1)); continue
    fi
  else
    cp "$fixture" "$input"
  fi
  output=$(bash "$check" "$objdump" "$input" aarch64 2>&1)
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -qE -- "$expected" <<<"$output"; then
    echo "FAIL [$name]: status $got (expected $status), output without /$expected/:"
    sed 's/^/    /' <<<"$output"
    failed=$((failed + 1))
  else
    echo "ok:   [$name]"
  fi
done
[ "$failed" -eq 0 ] || { echo "$failed of ${#cases[@]} cases failed"; exit 1; }
echo "all ${#cases[@]} cases read as expected"
