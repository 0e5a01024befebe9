#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit status is non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
