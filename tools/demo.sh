#!/usr/bin/env bash
# Installs what is missing, builds, and updates a logger.
#   tools/demo.sh                      a simulated VEK720 on a pseudo-terminal (line paced at 115200 baud):
#                                      the desktop program when a display is present, else vek720-update
#   tools/demo.sh --cli                the simulated logger with vek720-update, also on a display
#   tools/demo.sh --port /dev/ttyUSB0  a real logger with vek720-update (its other options may follow)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --build   # what building and running need; the test tools stay out
cmake --preset release >/dev/null
bin=build/release

if [ "${1:-}" = "--port" ]; then
  cmake --build --preset release --target vek720-update >/dev/null
  exec "$bin/cli/vek720-update" "$@"
fi
gui=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--cli" ]; then gui=1; fi
targets="vek720-sim vek720-update"
[ $gui = 1 ] && targets="$targets vek720-firmware-update"
cmake --build --preset release --target $targets >/dev/null

dir=$(mktemp -d)
"$bin/sim/vek720-sim" --link "$dir/ttyVEK720" --baud "${VEK_SIM_BAUD:-115200}" >"$dir/sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -e "$dir/ttyVEK720" ] && break; sleep 0.05; done
echo "Simulated VEK720 (application 3.25, BL3 on platform 15, print 19) on $dir/ttyVEK720"

if [ $gui = 1 ]; then
  # The internal mode, in a settings folder of the demo's own, shows the report window.
  mkdir -p "$dir/config/Pelmarine"
  printf '[General]\nintern=9173\n' >"$dir/config/Pelmarine/Vek.conf"
  echo "Press \"Update\" in the window."
  XDG_CONFIG_HOME="$dir/config" "$bin/gui/vek720-firmware-update" "port:$dir/ttyVEK720"
else
  "$bin/cli/vek720-update" --port "$dir/ttyVEK720" --yes
fi
