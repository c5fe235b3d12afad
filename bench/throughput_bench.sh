#!/usr/bin/env bash
# The throughput benchmark: builds, starts a private MariaDB server, and runs
# batch_bench over 100 rows whose pages answer after 50 ms and whose briefs
# take the chat stand-in 2 s:
#   - VELKAN_WORKERS = 1, 4, 16 and 32 (wall time; the speed-up is W=1's
#     wall time over W's),
#   - VELKAN_WORKERS = 16 with pages of 1 MiB (peak RSS),
#   - two shards at once (VELKAN_SHARD=0/2 and 1/2, one worker each) against
#     the one run of W=1 above; "chat requests" shows no row taken twice.
# One run each: W=1 alone takes about 3.5 minutes. Stops the server on
# every exit path.
#
# A row's brief cannot be split, so W workers need ceil(100/W) rounds of one
# brief each: at W=16 that is 7 rounds, and the speed-up over W=1 is at
# most 100/7 = 14.3. To see the workers' own efficiency, give a row count
# that W divides, e.g. for W=16:
#   build/bench/batch_bench --rows 96 --latency-ms 50 --chat-latency-ms 2000 \
#     --repeat 1 --workers 1   (then --workers 16)
#
#   bench/throughput_bench.sh
#
# Environment: VELKAN_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/with_db.sh
. bench/with_db.sh
common=(--rows 100 --latency-ms 50 --chat-latency-ms 2000 --repeat 1)
for workers in 1 4 16 32; do "$bench" "${common[@]}" --workers "$workers"; done
"$bench" "${common[@]}" --workers 16 --page-kib 1024
"$bench" "${common[@]}" --shards 2
