#!/usr/bin/env bash
# Builds the extraction fuzz target with Debian's clang (libFuzzer, ASan,
# UBSan), makes a seed corpus from a few saved pages and the html5lib tree
# tests, and fuzzes for the given number of seconds (default 600).
#
#   fuzz/run.sh [SECONDS] [SHARED_DIR]
#
# Work files go to build-fuzz/; crashes land there as crash-* files.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shared=${2:-../shared}
out=build-fuzz
mkdir -p "$out/corpus" "$out/seeds"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc src/html/*.cc src/article/*.cc src/util/str/*.cc fuzz/extract_fuzz.cc \
  -o "$out/extract_fuzz"

# Seeds: the smallest saved pages, a few with a selector in front, and every
# html5lib tree-construction input.
if [[ -d "$shared/pages" ]]; then
  ls -S "$shared"/pages/*.html | tail -n 12 | xargs -I{} cp {} "$out/seeds/"
  i=0
  for sel in 'p' 'div > p:nth-child(2n+1)' '.content, #main' ':not(a) span ~ b'; do
    f=$(ls -S "$shared"/pages/*.html | tail -n $((i + 13)) | head -n 1)
    { printf '%s\0' "$sel"; cat "$f"; } > "$out/seeds/sel$i.html"
    i=$((i + 1))
  done
fi
if [[ -d "$shared/html5lib-tests/tree-construction" ]]; then
  python3 - "$shared/html5lib-tests/tree-construction" "$out/seeds" <<'PY'
import pathlib, sys
src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
n = 0
for dat in sorted(src.glob("*.dat")):
    for case in dat.read_bytes().split(b"\n\n#data\n"):
        data = case.removeprefix(b"#data\n").split(b"\n#errors", 1)[0]
        (dst / f"h5l{n:05}.html").write_bytes(data)
        n += 1
PY
fi

exec "$out/extract_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" "$out/seeds"
