#!/usr/bin/env bash
# One CI step: configure, build and run every test of one preset
# (dev, clang, asan, tsan, release).
# Usage: scripts/ci/preset.sh PRESET
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || ci_fail "usage: scripts/ci/preset.sh PRESET"
preset=$1
ci_configure "$preset"
ci_build "$preset"
ci_test "$preset"
