#!/usr/bin/env bash
# Usage: check-lock-free-fetch.sh OBJDUMP LIBRARY CPU_FAMILY
#
# The registry promises that a fetch from a slot (every Connector::get…(),
# and getTimer() on a filled slot) is one atomic increment of the handle's
# count: no lock, no allocation. This reads that promise back from the
# machine code of LIBRARY, as built for CPU_FAMILY (x86, aarch64, arm): from
# each fetch it follows every direct call and branch into other functions of
# the library, and fails if anything reached
#   - calls a lock, or a library routine that may take one (pthread mutexes,
#     spin and rwlocks, libstdc++'s _Sp_locker behind std::atomic_load of a
#     shared_ptr, libatomic's __atomic_* and the __sync_* helpers, futexes);
#   - calls any other function outside the library (operator new, …), but
#     for the few listed in `allowed` below, each with its reason;
#   - makes a call or jump through a register or memory, which cannot be
#     followed here;
#   - or holds no atomic read-modify-write at all (an x86 lock prefix, an
#     aarch64 LSE or exclusive pair, or the compiler's outlined LSE helper
#     linked into the library, an ARM ldrex/strex pair, or ThreadSanitizer's
#     atomic entry points): then the count is not taken atomically, or this
#     script no longer reads the disassembly it expects.
# The fetches are found by name: one Connector::getX() for each
# Connector::clearX(), so a slot added later is checked too, and getTimer().
# getTimer()'s way into its out-of-line fill (the one function named by
# `fill` below, which asks the factory under the fill lock) is the empty-slot
# path and is not followed; everything else getTimer() reaches is its filled
# path and is held to the same rules. The fill must exist and be reached from
# getTimer() alone: a lock moved out of it into getTimer() itself, or a fill
# under another name, is then caught like any other lock.
#
# A function is the code its symbol-table entry spans (address and size),
# whatever the listing prints around it. The linker adds code of its own
# between functions: erratum workarounds (a load moved into a stub, a branch
# over the stub), veneers that reach a far target, padding. Such code lies in
# no function's extent, under a mapping symbol ($x, $d, $a, $t) at most, and
# is never counted as part of the function before it; where a function
# branches into it, the stub is followed to wherever it goes, and that target
# is judged as if the function had branched there itself. The build path
# moves code, and with it where such stubs land: the check reads the same on
# every layout. LIBRARY must keep its symbol table (not stripped).
set -uo pipefail
objdump=$1 lib=$2 family=$3

case "$family" in
  x86 | aarch64 | arm) ;;
  *) echo "FAIL: no rules for reading the machine code of '$family'"; exit 1 ;;
esac

listing=$("$objdump" -d --no-show-raw-insn "$lib") || { echo "FAIL: $objdump cannot disassemble $lib"; exit 1; }
symbols=$("$objdump" -t "$lib") || { echo "FAIL: $objdump cannot read the symbol table of $lib"; exit 1; }
grep -q ' F ' <<<"$symbols" || { echo "FAIL: $lib has no symbol table of its functions (stripped?): nothing to tell their extents by"; exit 1; }

# Names stay mangled while the graph is built (no '<' or '>' inside them);
# messages demangle them.
demangle() { c++filt "$1" 2>/dev/null || echo "$1"; }

# The symbols that bound code, sorted by address: "address size kind name",
# decimal, kind F for a function and M for any other symbol (the mapping
# symbols $x, $d, $a, $t, section and object symbols). A Thumb function's
# address has its lowest bit set; its code starts one byte lower.
bounds=$(awk -v family="$family" '
  function hex(s,   n, i, c) {
    n = 0; s = tolower(s)
    for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); n = n * 16 + c - 1 }
    return n
  }
  # objdump -t: "ADDRESS FLAGS(7) SECTION<tab>SIZE NAME", NAME perhaps after ".hidden".
  /^[0-9a-f]+ / {
    address = $1
    flags = substr($0, length(address) + 2, 7)
    rest = substr($0, length(address) + 10)
    tab = index(rest, "\t"); if (tab == 0) next
    section = substr(rest, 1, tab - 1)
    if (section == "*UND*" || section == "*ABS*" || section == "*COM*") next
    n = split(substr(rest, tab + 1), w, /[ \t]+/)
    if (n < 2) next
    a = hex(address)
    kind = flags ~ /F/ ? "F" : "M"
    if (kind == "F" && family == "arm" && a % 2 == 1) a--
    print a, hex(w[1]), kind, w[n]
  }' <<<"$symbols" | sort -n -k1,1 -k3,3)

# One line per fact, from the listing read against those extents:
#   F name                 a function of the library
#   E name target          a direct call or branch from name into target
#   A name instruction     an atomic read-modify-write run by name
#   I name instruction     a call or jump through a register or memory
#   S name address         a stub of the linker's that name branches into
# Each instruction belongs to the function whose symbol-table extent holds
# it, not to the label objdump printed last: the linker puts code of its own
# (erratum workarounds, range-extending veneers, padding) between functions,
# under no symbol but a mapping one, and that code is no function's. A branch
# into such code is followed through it to where it goes, and that target is
# judged, as part of the function that branched. A branch is resolved by its
# address, for the same reason: objdump names a stub's address after the
# function before it.
facts=$(awk -v family="$family" '
  function hex(s,   n, i, c) {
    n = 0; s = tolower(s); sub(/^0x/, "", s)
    for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); n = n * 16 + c - 1 }
    return n
  }
  # The function whose extent holds address a, or "".
  function func_at(a,   lo, hi, mid) {
    lo = 1; hi = nfuncs
    while (lo <= hi) {
      mid = int((lo + hi) / 2)
      if (fstart[mid] <= a) lo = mid + 1; else hi = mid - 1
    }
    if (hi < 1 || a >= fend[hi]) return ""
    return fname[hi]
  }
  # The address a branch goes to: the number before the <label> objdump
  # prints, or a bare number as the last operand.
  function branch_target(rest,   n, w) {
    if (match(rest, /[0-9a-f]+ <[^<>]+>/)) return hex(substr(rest, RSTART, index(substr(rest, RSTART), " ") - 1))
    n = split(rest, w, /[ ,\t]+/)
    if (n > 0 && w[n] ~ /^(0x)?[0-9a-f]+$/) return hex(w[n])
    return -1
  }
  # Sets op and rest from an instruction text (prefixes skipped).
  function parse(text,   n, w, i, j) {
    n = split(text, w, /[ \t]+/)
    op = w[1]; i = 1
    while (op ~ /^(notrack|bnd|rep|repz|repnz|lock|data16|cs|ds)$/ && i < n) { i++; op = w[i] }
    rest = ""
    for (j = i + 1; j <= n; j++) rest = rest " " w[j]
  }
  # Sets branch, indirect and unconditional for the instruction parsed last.
  function classify(text) {
    branch = 0; indirect = 0; unconditional = 0
    if (family == "x86") {
      if (op ~ /^(call|callq|jmp|jmpq|j[a-z]+)$/) { branch = 1; if (rest ~ /\*/) indirect = 1 }
      if (op ~ /^(jmp|jmpq)$/) unconditional = 1
      if (op ~ /^(ret|retq|hlt|ud2)$/) unconditional = 1
    } else if (family == "aarch64") {
      if (op ~ /^(b|bl|b\.[a-z]+|cbn?z|tbn?z)$/) branch = 1
      if (op ~ /^(blr|br|blraa|blrab|braa|brab)/) { branch = 1; indirect = 1 }
      if (op ~ /^(b|br|braa|brab|ret|retaa|retab|udf|brk)$/) unconditional = 1
    } else {
      cond = "(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)"
      if (op ~ ("^(b|bl|blx)" cond "?(\\.[nw])?$") || op ~ /^cbn?z(\.[nw])?$/) {
        branch = 1
        if (op ~ /^blx/ && rest !~ /</) indirect = 1
      }
      if (op ~ ("^bx" cond "?$") && rest !~ /lr/) { branch = 1; indirect = 1 }
      if (op ~ /^(b|b\.[nw]|bx|bxal|udf)$/ || op ~ /^(pop|ldm)/ && rest ~ /pc/) unconditional = 1
    }
  }
  function is_atomic(text) {
    if (family == "x86")
      # GNU objdump prints "lock xadd …", llvm-objdump the prefix on a line of
      # its own; xchg with memory is atomic without it (with registers only it
      # is not, and "xchg %ax,%ax" is padding).
      return text ~ /^lock([ \t]|$)/ || (text ~ /^xchg/ && text ~ /\(/)
    if (family == "aarch64")
      return op ~ /^(ldadd|ldclr|ldeor|ldset|ldsmax|ldsmin|ldumax|ldumin|swp|cas|ldxr|ldaxr|stxr|stlxr|ldxp|ldaxp|stxp|stlxp)/
    return op ~ /^(ldrex|strex|ldaex|stlex)/
  }
  # A branch from function f to address t.
  function resolve(f, t, text,   g) {
    if (t < 0) { print "I", f, text; return }
    if (t in plt) { print "E", f, plt[t]; return }
    g = func_at(t)
    if (g != "") { if (g != f) print "E", f, g; return }
    stub(f, t)
  }
  # Follows the linker code at address t, entered from function f: each
  # branch in it is resolved as if f made it, until the code leaves for good.
  function stub(f, t,   i, k, a, g, reg, u) {
    if ((f SUBSEP t) in walked) return
    walked[f, t] = 1
    print "S", f, sprintf("0x%x", t)
    if (!(t in at)) { print "I", f, sprintf("branch to 0x%x, where the listing has no instruction", t); return }
    delete page
    for (i = at[t]; i <= ninsns && i < at[t] + 64; i++) {
      a = iaddr[i]
      if (i > at[t] && (a in data)) return
      g = func_at(a)
      if (g != "") { if (g != f) print "E", f, g; return }
      if (a in plt) { print "E", f, plt[a]; return }
      parse(itext[i]); classify(itext[i])
      if (is_atomic(itext[i])) print "A", f, itext[i]
      # A veneer that reaches far: adrp REG, PAGE; add REG, REG, #LOW; br REG.
      if (family == "aarch64" && op == "adrp" && match(rest, /x[0-9]+, [0-9a-f]+/)) {
        split(substr(rest, RSTART, RLENGTH), k, /, /); page[k[1]] = hex(k[2])
      } else if (family == "aarch64" && op == "add" && match(rest, /x[0-9]+, x[0-9]+, #0x[0-9a-f]+/)) {
        split(substr(rest, RSTART, RLENGTH), k, /, #?/)
        if (k[1] == k[2] && (k[2] in page)) { page[k[1]] = page[k[2]] + hex(k[3]); added[k[1]] = 1 }
      }
      if (!branch) { if (unconditional) return; continue }
      if (indirect) {
        reg = rest; gsub(/[ \t]/, "", reg)
        if (family == "aarch64" && op == "br" && (reg in added)) { resolve(f, page[reg], itext[i]); return }
        print "I", f, itext[i] " (in a linker stub at " sprintf("0x%x", t) ")"
        if (unconditional) return
        continue
      }
      u = unconditional
      resolve(f, branch_target(rest), itext[i])
      if (u) return
    }
  }
  FNR == NR {
    # The bounds: functions, and where other symbols (mapping symbols above
    # all) end a function that has no size.
    if ($3 == "F") {
      print "F", $4
      if (nfuncs > 0 && fstart[nfuncs] == $1) { if ($2 > 0 && fsize[nfuncs] == 0) { fsize[nfuncs] = $2 }; alias[$4] = fname[nfuncs]; next }
      nfuncs++; fstart[nfuncs] = $1; fsize[nfuncs] = $2; fname[nfuncs] = $4
    }
    nsyms++; sym[nsyms] = $1
    if ($4 == "$d" || $4 ~ /^\$d\./) data[$1] = 1
    next
  }
  /^[0-9a-f]+ <[^<>]+>:$/ {
    label = $2; sub(/^</, "", label); sub(/>:$/, "", label)
    if (label ~ /@plt$/) plt[hex($1)] = label
    next
  }
  /^ *[0-9a-f]+:\t/ {
    line = $0
    address = line; sub(/:.*$/, "", address); gsub(/ /, "", address)
    a = hex(address)
    sub(/^ *[0-9a-f]+:\t/, "", line)
    # Comments (x86 "#", ARM "@", aarch64 "//") hold data addresses, not
    # targets; on ARM and aarch64 "#" marks an immediate.
    text = line
    if (family == "x86") sub(/[ \t]+#.*$/, "", text)
    else sub(/[ \t]+(@|\/\/).*$/, "", text)
    ninsns++; iaddr[ninsns] = a; itext[ninsns] = text; at[a] = ninsns
  }
  END {
    # A function of no size (hand-written code) ends at the next symbol.
    s = 1
    for (i = 1; i <= nfuncs; i++) {
      fend[i] = fstart[i] + fsize[i]
      if (fsize[i] > 0) continue
      while (s <= nsyms && sym[s] <= fstart[i]) s++
      fend[i] = s <= nsyms ? sym[s] : fstart[i] + 1
      if (i < nfuncs && fend[i] > fstart[i + 1]) fend[i] = fstart[i + 1]
    }
    for (n in alias) print "E", n, alias[n]
    for (i = 1; i <= ninsns; i++) {
      f = func_at(iaddr[i])
      if (f == "") continue
      parse(itext[i]); classify(itext[i])
      if (is_atomic(itext[i])) print "A", f, itext[i]
      if (!branch) continue
      if (indirect) { print "I", f, itext[i]; continue }
      resolve(f, branch_target(rest), itext[i])
    }
  }
' <(echo "$bounds") <(echo "$listing"))

mapfile -t clears < <(awk '$1 == "F" && $2 ~ /^_ZN5quenz6soltra4tavi9Connector[0-9]+clear[A-Za-z]+Ev$/ { print $2 }' <<<"$facts" | sort -u)
fetches=()
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ ${#clears[@]} -gt 0 ] || fail "no Connector::clear…() in $lib: cannot tell which fetches to check"
for clear in "${clears[@]}"; do
  name=${clear#_ZN5quenz6soltra4tavi9Connector}
  name=${name#[0-9]}; name=${name#[0-9]}
  name=${name#clear}; name=${name%Ev}
  get="get$name"
  fetch="_ZN5quenz6soltra4tavi9Connector${#get}${get}Ev"
  if grep -qx "F $fetch" <<<"$facts"; then
    fetches+=("$fetch")
  else
    fail "no $(demangle "$fetch") beside $(demangle "$clear")"
  fi
done

timer='_ZN5quenz6soltra4tavi9Connector8getTimerEv'
fill='_ZN5quenz6soltra4tavi12_GLOBAL__N_121fillTimerSlotAndFetchEv'
if ! grep -qx "F $timer" <<<"$facts"; then
  fail "no Connector::getTimer() in $lib"
else
  # The compiler may move getTimer()'s empty-slot branch into a part of its
  # own (getTimer().cold) that calls the fill; both are getTimer().
  callers=$(awk -v f="$fill" '$1 == "E" && $3 == f { print $2 }' <<<"$facts" | sort -u)
  if [ -z "$callers" ]; then
    fail "Connector::getTimer() does not reach its fill, $(demangle "$fill"): its empty-slot path is not where this check expects it"
  elif grep -qvE "^${timer}(\.cold)?\$" <<<"$callers"; then
    fail "$(demangle "$fill") is reached from outside Connector::getTimer(): $(grep -vE "^${timer}(\.cold)?\$" <<<"$callers" | tr '\n' ' ')"
  else
    fetches+=("$timer")
  fi
fi

# What a fetch may call outside the library, and why.
allowed='^(__stack_chk_fail|_Unwind_Resume|__cxa_begin_catch|__cxa_end_catch|_ZSt9terminatev|__clang_call_terminate|__asan_.*|__ubsan_.*|__tsan_.*|__sanitizer_cov_.*)$'
# __stack_chk_fail: the stack protector aborts through it; it never returns.
# _Unwind_Resume, __cxa_begin_catch, __cxa_end_catch, std::terminate(),
#   __clang_call_terminate: the unoptimised builds' cleanup and noexcept
#   paths, taken only by an exception, which a fetch never raises.
# __asan_*, __ubsan_*, __tsan_*, __sanitizer_cov_*: the sanitizer presets'
#   instrumentation, not the library's code.
# A lock, or a routine that may take one, by its demangled name.
locking='(pthread_(mutex|spin|rwlock|cond)|_Sp_locker|^__atomic_|^__sync_|[Mm]utex|futex|^syscall$|sched_yield|nanosleep|(^|::)(try_)?(un)?lock(_shared)?\(|lock_guard|unique_lock|scoped_lock|call_once)'
# Lock-free entry points that count as the atomic increment.
atomic_calls='^(__aarch64_(ldadd|ldclr|ldeor|ldset|swp|cas)[0-9]+_(relax|acq|rel|acq_rel)|__tsan_atomic.*)$'

for fetch in "${fetches[@]}"; do
  # Every function reached from the fetch through direct calls and branches.
  reached=$(awk -v start="$fetch" -v skip="$fill" '
    $1 == "E" && $3 != skip { edges[$2] = edges[$2] " " $3 }
    END {
      queue[0] = start; seen[start] = 1; head = 0; tail = 1
      while (head < tail) {
        f = queue[head++]; print f
        if (f ~ /@plt$/) continue  # the way out of the library, not followed
        n = split(edges[f], next_, " ")
        for (k = 1; k <= n; k++) if (!(next_[k] in seen)) { seen[next_[k]] = 1; queue[tail++] = next_[k] }
      }
    }' <<<"$facts")
  pretty=$(demangle "$fetch")
  atomics=0 problems=0 stubs=0
  while read -r f; do
    plain=${f%@plt}
    if [[ $f == *@plt ]] || ! grep -qx "F $f" <<<"$facts"; then
      # Outside the library (its PLT entry), or a symbol the listing does not define.
      if [[ $plain =~ $atomic_calls ]]; then
        atomics=$((atomics + 1))
      elif [[ $(demangle "$plain") =~ $locking ]]; then
        fail "$pretty reaches $(demangle "$plain"), which takes a lock"; problems=$((problems + 1))
      elif ! [[ $plain =~ $allowed ]]; then
        fail "$pretty calls $(demangle "$plain") outside the library"; problems=$((problems + 1))
      fi
      continue
    fi
    if [[ $f =~ $atomic_calls ]]; then
      atomics=$((atomics + 1))
    elif [[ $(demangle "$f") =~ $locking ]]; then
      fail "$pretty reaches $(demangle "$f"), which takes a lock"; problems=$((problems + 1))
    fi
    while read -r _ _ instruction; do
      fail "$pretty: $(demangle "$f") calls or jumps through '$instruction', which cannot be followed"
      problems=$((problems + 1))
    done < <(awk -v f="$f" '$1 == "I" && $2 == f' <<<"$facts")
    atomics=$((atomics + $(awk -v f="$f" '$1 == "A" && $2 == f' <<<"$facts" | wc -l)))
    stubs=$((stubs + $(awk -v f="$f" '$1 == "S" && $2 == f' <<<"$facts" | wc -l)))
  done <<<"$reached"
  if [ "$atomics" -eq 0 ]; then
    fail "$pretty: no atomic read-modify-write reached, so the count is not taken atomically"
    problems=$((problems + 1))
  fi
  functions=$(wc -l <<<"$reached")
  [ "$problems" -eq 0 ] &&
    echo "ok:   $pretty: $functions function(s) reached, $stubs linker stub(s) followed, $atomics atomic instruction(s) or helper(s), no lock, no outside call"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problems in the fetches of $lib ($family)"
  exit 1
fi
echo "${#fetches[@]} fetches of $lib ($family) take no lock"
