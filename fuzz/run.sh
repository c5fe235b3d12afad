#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang (libFuzzer, ASan, UBSan)
# in build-fuzz/ and runs them.
#
#   fuzz/run.sh TARGET [SECONDS]   fuzz one target (default 600 s)
#   fuzz/run.sh --smoke [SECONDS]  every target in turn, SECONDS each (default 8)
#   fuzz/run.sh --list             the target names
#
# Each target starts from its committed seeds in fuzz/corpus/TARGET and keeps
# what it learns in build-fuzz/corpus/TARGET. The extraction target also
# takes the html5lib tree-construction inputs (tests/data/html5lib-tests)
# and the smallest saved pages of the shared folder (VELKAN_SHARED_DIR,
# default ../shared) when there is one. A failing input lands in
# build-fuzz/crashes/TARGET/; the exit status is non-zero when any target
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
targets=(extract_fuzz selector_fuzz trim_fuzz answer_fuzz dsn_fuzz url_fuzz gunzip_fuzz credentials_fuzz admin_api_fuzz decode_fuzz)

usage() {
  sed -n '5,7p' "$0" >&2
  exit 2
}

build() {
  CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DVELKAN_FUZZ=ON \
    -DBUILD_TESTING=OFF -DVELKAN_BENCH=OFF >/dev/null
  cmake --build "$out" --target "$@" -j"$(nproc)"
}

# Extra seeds for the extraction target: the html5lib inputs, and the saved
# pages when the shared folder is there.
shared_seeds() {
  local shared=${VELKAN_SHARED_DIR:-../shared} dst=$out/seeds/extract_fuzz
  mkdir -p "$dst"
  if [[ -d "$shared/pages" ]]; then
    ls -S "$shared"/pages/*.html | tail -n 12 | xargs -I{} cp {} "$dst/"
  fi
  python3 - tests/data/html5lib-tests/tree-construction "$dst" <<'PY'
import pathlib, sys
src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
n = 0
for dat in sorted(src.glob("*.dat")):
    for case in dat.read_bytes().split(b"\n\n#data\n"):
        data = case.removeprefix(b"#data\n").split(b"\n#errors", 1)[0]
        (dst / f"h5l{n:05}.html").write_bytes(data)
        n += 1
PY
}

# fuzz TARGET SECONDS
fuzz() {
  local target=$1 seconds=$2
  local corpus=$out/corpus/$target crashes=$out/crashes/$target
  mkdir -p "$corpus" "$crashes"
  local dirs=("$corpus" "fuzz/corpus/$target")
  [[ $target == extract_fuzz ]] && dirs+=("$out/seeds/extract_fuzz")
  "$out/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "${dirs[@]}"
}

case ${1:-} in
  --list)
    printf '%s\n' "${targets[@]}"
    ;;
  --smoke)
    seconds=${2:-8}
    build fuzzers
    shared_seeds
    failed=()
    for t in "${targets[@]}"; do
      echo "fuzz smoke: $t for $seconds s"
      fuzz "$t" "$seconds" >"$out/$t.log" 2>&1 || failed+=("$t")
      grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)' "$out/$t.log" || true
    done
    if ((${#failed[@]})); then
      for t in "${failed[@]}"; do tail -n 40 "$out/$t.log" >&2; done
      echo "fuzz smoke: failed: ${failed[*]} (inputs in $out/crashes/)" >&2
      exit 1
    fi
    echo "fuzz smoke: ${#targets[@]} targets clean"
    ;;
  -* | '')
    usage
    ;;
  *)
    target=$1
    [[ " ${targets[*]} " == *" $target "* ]] || usage
    build "$target"
    [[ $target == extract_fuzz ]] && shared_seeds
    fuzz "$target" "${2:-600}"
    ;;
esac
