#!/usr/bin/env bash
# The batch benchmark: builds, starts a private MariaDB server, and runs
# batch_bench (one whole velkan-sql pass per run, three runs each) for
#   - 0 rows (the fixed cost of a run: start-up, the check, the select),
#   - 10, 30 and 100 rows with pages of 8 KiB, without and with latency,
#   - 100 rows whose pages are 1 MiB each (peak memory).
# Stops the server on every exit path.
#
#   bench/batch_bench.sh [LATENCY_MS]     (default 20)
#
# Environment: VELKAN_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
latency=${1:-20}
# shellcheck source=bench/with_db.sh
. bench/with_db.sh
"$bench" --rows 0
for rows in 10 30 100; do "$bench" --rows "$rows"; done
for rows in 10 30 100; do "$bench" --rows "$rows" --latency-ms "$latency"; done
"$bench" --rows 100 --page-kib 1024
