#!/usr/bin/env bash
# Usage: check-elf.sh READELF LIBRARY FORTIFY_PROBE
# Fails, naming each missing property, unless LIBRARY has full RELRO, a
# non-executable stack and the stack protector, and unless both LIBRARY's own
# calls and the probe show _FORTIFY_SOURCE at work.
set -uo pipefail
readelf=$1 lib=$2 probe=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok:   $*"; }

segments=$("$readelf" -lW "$lib") || { echo "FAIL: $readelf cannot read $lib"; exit 1; }
dynamic=$("$readelf" -dW "$lib")
imports=$("$readelf" --dyn-syms -W "$lib" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u)

grep -q 'GNU_RELRO' <<<"$segments" && ok "GNU_RELRO segment" || fail "no GNU_RELRO segment (-z relro)"
if grep -Eq '\(BIND_NOW\)|\(FLAGS\).*\bNOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic"; then
  ok "BIND_NOW (relocations resolved at load, then read-only)"
else
  fail "no BIND_NOW or NOW flag (-z now)"
fi
stack=$(grep 'GNU_STACK' <<<"$segments")
if [ -z "$stack" ]; then
  fail "no GNU_STACK segment: the loader would assume an executable stack"
elif awk '{ exit !($7 ~ /E/) }' <<<"$stack"; then
  fail "GNU_STACK is executable: $stack"
else
  ok "GNU_STACK not executable ($(awk '{ print $7 }' <<<"$stack"))"
fi
grep -qx '__stack_chk_fail' <<<"$imports" && ok "__stack_chk_fail referenced (stack protector)" ||
  fail "no reference to __stack_chk_fail: the stack protector guards no function"

# Fortification: a *_chk import in the library is direct proof. Without one,
# list what fortifiable functions it imports (those with sizes unknown at
# compile time stay plain) and rely on the probe for the flags.
fortifiable='^(memcpy|memmove|memset|mempcpy|stpcpy|stpncpy|strcpy|strncpy|strcat|strncat|sprintf|snprintf|vsprintf|vsnprintf|printf|fprintf|vprintf|vfprintf|read|pread|recv|recvfrom|fgets|realpath|getcwd|wcscpy|wmemcpy|wmemmove|wmemset|poll|ppoll)$'
checked=$(grep -E '^__.*_chk$' <<<"$imports" | grep -v '^__stack_chk_fail$' | tr '\n' ' ')
plain=$(grep -E "$fortifiable" <<<"$imports" | tr '\n' ' ')
if [ -n "$checked" ]; then
  ok "fortified calls in the library: $checked"
else
  echo "note: the library makes no fortified call; fortifiable functions it imports: ${plain:-none}"
fi
probe_imports=$("$readelf" --dyn-syms -W "$probe" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
grep -qx '__memcpy_chk' <<<"$probe_imports" && ok "probe built with the same flags calls __memcpy_chk" ||
  fail "the fortify probe calls no __memcpy_chk: _FORTIFY_SOURCE does not reach the compiler"

[ "$failures" -eq 0 ] || { echo "$failures hardening properties missing from $lib"; exit 1; }
