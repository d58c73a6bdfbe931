#!/usr/bin/env bash
# One CI step: Doxygen over the public headers, the platform libraries' headers
# and docs/mainpage.md, through the dev build's `connector_docs` target; any
# warning (an undocumented public member included) fails it.
. "$(dirname "$0")/lib.sh"
command -v doxygen >/dev/null || ci_fail "doxygen is not installed"
[ -f "$build_root/dev/CMakeCache.txt" ] || ci_configure dev
# Configured before doxygen was installed: look for it again.
grep -q '^DOXYGEN_EXECUTABLE:FILEPATH=.*doxygen$' "$build_root/dev/CMakeCache.txt" || ci_configure dev
cmake --build "$build_root/dev" --target connector_docs || ci_fail "Doxygen warned (above)"
echo "Doxygen: no warnings; reference in $build_root/dev/docs/html"
