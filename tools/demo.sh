#!/usr/bin/env bash
# Installs what is missing, builds, and updates a logger.
#   tools/demo.sh                      a simulated VEK720 on a pseudo-terminal (line paced at 115200 baud)
#   tools/demo.sh --port /dev/ttyUSB0  a real logger (any other vek720-update options may follow)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vek720-sim vek720-update >/dev/null
bin=build/release

if [ $# -gt 0 ]; then
  exec "$bin/cli/vek720-update" "$@"
fi

dir=$(mktemp -d)
"$bin/sim/vek720-sim" --link "$dir/ttyVEK720" --baud "${VEK_SIM_BAUD:-115200}" >"$dir/sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -e "$dir/ttyVEK720" ] && break; sleep 0.05; done
echo "Simulated VEK720 (application 3.25, BL3 on platform 15, print 19) on $dir/ttyVEK720"
"$bin/cli/vek720-update" --port "$dir/ttyVEK720" --yes
