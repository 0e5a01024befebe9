#!/usr/bin/env bash
# The line-rate benchmark (about 9 minutes: a full update at 9600 baud takes 6).
#   tools/benchmark.sh          9600 and 115200 baud, and 8 and 16 loggers at once
#   tools/benchmark.sh --quick  115200 baud only, and 8 and 16 loggers at once
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vek_line_rate_benchmark >/dev/null
exec build/release/tools/benchmark/vek_line_rate_benchmark "$@"
