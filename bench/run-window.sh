#!/usr/bin/env bash
# Measures the search through the main window, offscreen, in one run:
#   - a search run over the 2M tree against kelvo-walk with the same mask, as
#     whole processes side by side (the 387-1* mask, and "*" where every entry
#     is a hit);
#   - the time to the first row of List1 on the latency file system;
#   - how soon a press of the stop button ends a run, on the 2M tree and on the
#     latency file system;
#   - the hit list with 1,000,000 hits (memory per hit, scrolling, selecting)
#     and with 100,000 (the clean-up, a key in the query box).
#
# Usage: bench/run-window.sh     (trees under $KELVO_BENCH_TREES, default /var/tmp/kelvo-bench)
# Knobs: KELVO_BENCH_RUNS (5), KELVO_BENCH_LATENCY_US (2000), KELVO_BENCH_LATENCY_ENTRIES (8000),
#        KELVO_BENCH_BIG (2000000).
set -euo pipefail
export LC_ALL=C QT_QPA_PLATFORM=offscreen

here=$(cd "$(dirname "$0")/.." && pwd)
trees=${KELVO_BENCH_TREES:-/var/tmp/kelvo-bench}
build=${KELVO_BENCH_BUILD:-$here/build-bench}
runs=${KELVO_BENCH_RUNS:-5}
latency_us=${KELVO_BENCH_LATENCY_US:-2000}
latency_entries=${KELVO_BENCH_LATENCY_ENTRIES:-8000}
big=${KELVO_BENCH_BIG:-2000000}

"$here/scripts/install-deps.sh" fuse3 libfuse3-dev pkg-config python3

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" --parallel 8 --target kelvo-walk latency_fs bench_search_run bench_hit_list >/dev/null
walk=$build/kelvo-walk
window=$build/bench_search_run
. "$here/bench/scratch.sh"

mkdir -p "$trees"
tree=$trees/tree-$big
latency_tree=$trees/tree-latency-$latency_entries
python3 "$here/bench/make_tree.py" "$tree" "$big"
python3 "$here/bench/make_tree.py" "$latency_tree" "$latency_entries"

echo "== Tools"
echo "kelvo: $(git -C "$here" describe --always --dirty 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, kernel $(uname -r)"

# The window's run and kelvo-walk as whole processes, in turns; the query QUERY
# searches with the mask QUERY followed by "*".
measure_against_walk() {
  local query=$1 mask=$2
  echo
  echo "== Search run through the window against kelvo-walk, mask '$mask', $(find "$tree" | wc -l) entries"
  "$window" run "$tree" "$query"
  python3 "$here/bench/in_turns.py" "$runs" "kelvo-walk=$walk '$mask' $tree" "window=$window run $tree '$query'"
}

measure_against_walk '387-1' '387-1*'
measure_against_walk '*' '*'

echo
echo "== Stop button on the $big tree, mask '*'"
for after in 100 300 600; do "$window" stop "$tree" '*' "$after" || true; done

mkdir -p "$mnt"
"$build/latency_fs" -f -o "source=$latency_tree,delay_us=$latency_us,max_threads=256" \
  "$mnt" 2>"$results/latency_fs.log" &
for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
mountpoint -q "$mnt" || { echo "latency file system did not mount:" >&2; cat "$results/latency_fs.log" >&2; exit 1; }

echo
echo "== First row of List1, latency file system, $latency_us us per lookup, opendir and readdir"
for query in '*' '387' 'Zeichnungen' '2019' 'Freigabe'; do
  for _ in 1 2 3; do "$window" first-hit "$mnt" "$query" || true; done
done

echo
echo "== Stop button on the latency file system, mask '*'"
for after in 50 150 300; do "$window" stop "$mnt" '*' "$after" || true; done

echo
echo "== Hit list: 100,000 and 1,000,000 hits"
"$build/bench_hit_list"

echo
echo "== Search run and query box, generated tree of 100,000 hits"
"$window"
