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
set -uo pipefail
objdump=$1 lib=$2 family=$3

case "$family" in
  x86 | aarch64 | arm) ;;
  *) echo "FAIL: no rules for reading the machine code of '$family'"; exit 1 ;;
esac

listing=$("$objdump" -d --no-show-raw-insn "$lib") || { echo "FAIL: $objdump cannot disassemble $lib"; exit 1; }

# Names stay mangled while the graph is built (no '<' or '>' inside them);
# messages demangle them.
demangle() { c++filt "$1" 2>/dev/null || echo "$1"; }

# One line per fact, from one pass over the listing:
#   F name                 a function of the library
#   E name target          a direct call or branch from name into target
#   A name instruction     an atomic read-modify-write in name
#   I name instruction     a call or jump through a register or memory
facts=$(awk -v family="$family" '
  function target(s) {
    if (match(s, /<[^<>]+>/) == 0) return ""
    s = substr(s, RSTART + 1, RLENGTH - 2)
    sub(/\+0x[0-9a-f]+$/, "", s)
    return s
  }
  /^[0-9a-f]+ <[^<>]+>:$/ {
    fn = $2; sub(/^</, "", fn); sub(/>:$/, "", fn)
    print "F", fn
    next
  }
  fn != "" && /^ *[0-9a-f]+:\t/ {
    line = $0
    sub(/^ *[0-9a-f]+:\t/, "", line)
    # Comments (x86 "#", ARM "@", aarch64 "//") hold data addresses, not targets.
    text = line
    sub(/[ \t]+(#|@|\/\/).*$/, "", text)
    n = split(text, w, /[ \t]+/)
    op = w[1]; i = 1
    while (op ~ /^(notrack|bnd|rep|repz|repnz|lock|data16|cs|ds)$/ && i < n) { i++; op = w[i] }
    rest = ""
    for (j = i + 1; j <= n; j++) rest = rest " " w[j]
    branch = 0; indirect = 0
    if (family == "x86") {
      if (op ~ /^(call|callq|jmp|jmpq|j[a-z]+)$/) { branch = 1; if (rest ~ /\*/) indirect = 1 }
      # GNU objdump prints "lock xadd …", llvm-objdump the prefix on a line of
      # its own; xchg with memory is atomic without it (with registers only it
      # is not, and "xchg %ax,%ax" is padding).
      if (text ~ /^lock([ \t]|$)/ || (text ~ /^xchg/ && text ~ /\(/)) print "A", fn, text
    } else if (family == "aarch64") {
      if (op ~ /^(b|bl|b\.[a-z]+|cbn?z|tbn?z)$/) branch = 1
      if (op ~ /^(blr|br|blraa|blrab|braa|brab)/) { branch = 1; indirect = 1 }
      if (op ~ /^(ldadd|ldclr|ldeor|ldset|ldsmax|ldsmin|ldumax|ldumin|swp|cas|ldxr|ldaxr|stxr|stlxr|ldxp|ldaxp|stxp|stlxp)/)
        print "A", fn, text
    } else {
      cond = "(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)"
      if (op ~ ("^(b|bl|blx)" cond "?(\\.[nw])?$") || op ~ /^cbn?z(\.[nw])?$/) {
        branch = 1
        if (op ~ /^blx/ && rest !~ /</) indirect = 1
      }
      if (op ~ ("^bx" cond "?$") && rest !~ /lr/) { branch = 1; indirect = 1 }
      if (op ~ /^(ldrex|strex|ldaex|stlex)/) print "A", fn, text
    }
    if (!branch) next
    if (indirect) { print "I", fn, text; next }
    t = target(rest)
    if (t != "" && t != fn) print "E", fn, t
  }
' <<<"$listing")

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
  atomics=0 problems=0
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
  done <<<"$reached"
  if [ "$atomics" -eq 0 ]; then
    fail "$pretty: no atomic read-modify-write reached, so the count is not taken atomically"
    problems=$((problems + 1))
  fi
  functions=$(wc -l <<<"$reached")
  [ "$problems" -eq 0 ] &&
    echo "ok:   $pretty: $functions function(s) reached, $atomics atomic instruction(s) or helper(s), no lock, no outside call"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problems in the fetches of $lib ($family)"
  exit 1
fi
echo "${#fetches[@]} fetches of $lib ($family) take no lock"
