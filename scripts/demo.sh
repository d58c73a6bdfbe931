#!/usr/bin/env bash
# The demo command: installs what it needs, builds the library and its demo,
# and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target connector_demo >/dev/null
./build/dev/examples/connector_demo
