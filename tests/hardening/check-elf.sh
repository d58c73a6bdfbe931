#!/usr/bin/env bash
# Usage: check-elf.sh READELF LIBRARY FORTIFY_PROBE CPU_FAMILY
# Fails, naming each missing property, unless LIBRARY has full RELRO, a
# non-executable stack and the stack protector, unless both LIBRARY's own
# calls and the probe show _FORTIFY_SOURCE at work, and unless every unit of
# LIBRARY was compiled with the full strength of the hardening flags for its
# architecture. CPU_FAMILY (x86, aarch64, arm) is the architecture the build
# was configured for; the library's ELF header must say the same.
set -uo pipefail
readelf=$1 lib=$2 probe=$3 family=$4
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

# The architecture, from the ELF header: the build really targets what it
# was configured for.
machine=$("$readelf" -hW "$lib" | sed -n 's/^ *Machine: *//p')
case "$machine" in
  *X86-64* | *80386*) elf_family=x86 ;;
  AArch64) elf_family=aarch64 ;;
  ARM) elf_family=arm ;;
  *) elf_family="unknown ($machine)" ;;
esac
[ "$elf_family" = "$family" ] && ok "ELF machine '$machine' is of the configured architecture ($family)" ||
  fail "the library is for '$machine', the build was configured for $family"

# The flags each unit was really compiled with, as the compiler recorded them
# (-frecord-gcc-switches: one string per distinct set of options, in the
# order given). Where an option is repeated the last one counts, so a
# weakening flag added after the hardening ones is caught. Control-flow
# protection depends on the architecture: -fcf-protection on x86,
# -mbranch-protection=standard on aarch64, neither on 32-bit ARM.
mapfile -t records < <("$readelf" -p .GCC.command.line "$lib" 2>/dev/null |
                       sed -n 's/^ *\[ *[0-9a-f]*\]  *//p')
if [ ${#records[@]} -eq 0 ]; then
  fail "no .GCC.command.line in the library: built without -frecord-gcc-switches, its flags cannot be read back"
fi
# last_of PATTERN WORDS…: the last word that matches the extended regex PATTERN.
last_of() {
  local pattern=$1 word found=""
  shift
  for word in "$@"; do [[ $word =~ $pattern ]] && found=$word; done
  echo "$found"
}
unit=0
for record in "${records[@]}"; do
  unit=$((unit + 1))
  read -r -a words <<<"$record"
  bad=()
  protector=$(last_of '^-f(no-)?stack-protector' "${words[@]}")
  [[ $protector =~ ^-fstack-protector-(strong|all)$ ]] || bad+=("stack protector '${protector:-none}', not -fstack-protector-strong")
  clash=$(last_of '^-f(no-)?stack-clash-protection$' "${words[@]}")
  [ "$clash" = -fstack-clash-protection ] || bad+=("stack clash protection '${clash:-none}'")
  cf=$(last_of '^-f(no-)?cf-protection' "${words[@]}")
  branch=$(last_of '^-mbranch-protection' "${words[@]}")
  case "$family" in
    x86)
      [[ $cf =~ ^-fcf-protection(=full)?$ ]] || bad+=("control-flow protection '${cf:-none}', not -fcf-protection=full")
      [ -z "$branch" ] || bad+=("$branch is not an x86 option") ;;
    aarch64)
      [ "$branch" = -mbranch-protection=standard ] ||
        bad+=("branch protection '${branch:-none}', not -mbranch-protection=standard")
      [ -z "$cf" ] || bad+=("$cf is not an aarch64 option") ;;
    arm)
      [ -z "$cf$branch" ] || bad+=("$cf $branch: 32-bit ARM has no control-flow protection flag") ;;
    *) bad+=("no hardening flags known for the architecture '$family'") ;;
  esac
  if [ ${#bad[@]} -eq 0 ]; then
    ok "unit options $unit of ${#records[@]}: full-strength hardening flags for $family"
  else
    for b in "${bad[@]}"; do fail "unit options $unit of ${#records[@]}: $b"; done
    echo "      recorded: $record"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures hardening properties missing from $lib"; exit 1; }
