# Sourced by the batch benchmarks: builds batch_bench in release and starts a
# private MariaDB server for the rest of the script, stopped on every exit
# path. Leaves the benchmark's path in $bench.
#
# Environment: VELKAN_BUILD_DIR (default build).
build=${VELKAN_BUILD_DIR:-build}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target batch_bench >/dev/null

dbdir=$(mktemp -d "${TMPDIR:-/tmp}/velkan-bench-db.XXXXXX")
cleanup() {
  scripts/mariadb stop "$dbdir" >/dev/null 2>&1 || true
  rm -rf "$dbdir"
}
trap cleanup EXIT
scripts/mariadb start "$dbdir" >/dev/null
# shellcheck disable=SC1091
. "$dbdir/env"

bench=$build/bench/batch_bench
