#!/usr/bin/env bash
# Builds vek720-update with a fault put in on purpose, to see that a check of guest-test.sh
# catches it:
#   tests/guest/broken-updater.sh tests/guest/read-loop-ignores-a-gone-device.patch
#   VEK_GUEST_UPDATER=build/guest-broken/cli/vek720-update tests/stages/guest-test.sh   # check 4 fails
# The patch is applied to a copy of the committed tree (git archive HEAD), never to the clone.
# Arguments: the patch, and the build folder (default build/guest-broken).
set -euo pipefail
cd "$(dirname "$0")/../.."
patch_file=$(realpath "${1:?usage: broken-updater.sh PATCH [BUILD_DIR]}")
build=$(realpath -m "${2:-build/guest-broken}")
source_dir=$build/source
rm -rf "$source_dir"
mkdir -p "$source_dir"
git archive HEAD | tar -x -C "$source_dir"
patch -d "$source_dir" -p1 <"$patch_file"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_GUI=OFF \
  -DVEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vek720-update
echo "broken updater: $build/cli/vek720-update"
