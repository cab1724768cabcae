#!/usr/bin/env bash
# Measures the search index against the live walk, side by side in one run:
#   - the 2M-entry warm tree: answers from its shared index (kelvo-walk --index)
#     against the parallel walk, find and fd, for 387-1* and *123*; the
#     window's search from the index against the bare answer, in one process;
#   - kelvo --build-index of that tree against the walk, and the index's size
#     per entry; what recording every entry costs a walk (kelvo-walk --record);
#   - trees of 100,000 and 250,000 entries behind the latency file system: the
#     answer from the shared index on the mount against the live walk of it (a
#     smaller tree walks so fast that starting a process and opening the index
#     are most of the answer).
# Before timing, the answers from the index are compared with the live walk's
# hits, line for line (same hits, same order).
#
# The trees get a .kelvo-index inside, so they are made for this run alone,
# under $KELVO_INDEX_BENCH_TREES (default /var/tmp/kelvo-index-bench), not
# shared with bench/run.sh.
#
# Usage: bench/run-index.sh
# Knobs: KELVO_BENCH_RUNS (5), KELVO_BENCH_BIG (2000000), KELVO_BENCH_LATENCY_US (2000),
#        KELVO_BENCH_LATENCY_ENTRIES ("100000 250000", one tree each), KELVO_BENCH_LATENCY_RUNS (3).
set -euo pipefail
export LC_ALL=C QT_QPA_PLATFORM=offscreen

here=$(cd "$(dirname "$0")/.." && pwd)
trees=${KELVO_INDEX_BENCH_TREES:-/var/tmp/kelvo-index-bench}
build=${KELVO_BENCH_BUILD:-$here/build-bench}
runs=${KELVO_BENCH_RUNS:-5}
big=${KELVO_BENCH_BIG:-2000000}
latency_us=${KELVO_BENCH_LATENCY_US:-2000}
latency_entries=${KELVO_BENCH_LATENCY_ENTRIES:-100000 250000}
latency_runs=${KELVO_BENCH_LATENCY_RUNS:-3}

"$here/scripts/install-deps.sh" fuse3 libfuse3-dev hyperfine fd-find pkg-config python3

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" --parallel 8 --target kelvo kelvo-walk latency_fs bench_search_run >/dev/null
walk=$build/kelvo-walk
kelvo=$build/kelvo
window=$build/bench_search_run
. "$here/bench/scratch.sh"
# The user's own indexes go to a cache of this run: only the shared ones answer.
export XDG_CACHE_HOME=$results/cache

mkdir -p "$trees"
tree=$trees/tree-$big
python3 "$here/bench/make_tree.py" "$tree" "$big"
for entries in $latency_entries; do
  python3 "$here/bench/make_tree.py" "$trees/tree-latency-$entries" "$entries"
done

print_tools

# The median of a hyperfine run's command, in seconds.
median() { python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }

echo
echo "== Building the shared index of the $big tree, against the walk"
"$kelvo" --build-index "$tree"
entries=$("$walk" '*' "$tree" | wc -l)
bytes=$(stat -c %s "$tree/.kelvo-index")
echo "index: $bytes bytes for $entries entries, $(python3 -c "print('%.1f' % ($bytes / $entries))") bytes per entry"
hyperfine -N --runs 3 --warmup 1 --export-json "$results/build.json" \
  -n kelvo-walk "$walk '387-1*' $tree" \
  -n kelvo-walk-record "$walk --record '387-1*' $tree" \
  -n build-index "$kelvo --build-index $tree" >/dev/null
w=$(median "$results/build.json" 0)
r=$(median "$results/build.json" 1)
b=$(median "$results/build.json" 2)
echo "parallel walk $w s, walk recording every entry $r s ($(python3 -c "print('%+.1f' % (100 * ($r / $w - 1)))") %)," \
  "--build-index $b s ($(python3 -c "print('%.2f' % ($b / $w))")x the walk)"

# The answers from the index are the live walk's, line for line.
check_same() {
  local mask=$1 root=$2
  "$walk" "$mask" "$root" >"$results/live.txt"
  "$walk" --index "$mask" "$root" >"$results/index.txt" 2>"$results/index.err"
  if ! cmp -s "$results/live.txt" "$results/index.txt"; then
    echo "FAIL: the index answers other hits or another order than the walk for '$mask' on $root" >&2
    exit 1
  fi
  [ -s "$results/index.err" ] && { cat "$results/index.err" >&2; exit 1; }
  echo "same hits in the same order for '$mask': $(wc -l <"$results/live.txt") hits"
}

answer_against_walk() {
  local mask=$1 root=$2 count=$3 warmup=$4
  check_same "$mask" "$root"
  local commands=(-n kelvo-walk "$walk '$mask' $root" -n kelvo-walk-index "$walk --index '$mask' $root")
  if [ "$root" = "$tree" ]; then
    commands+=(-n find "find $root -iname '$mask'" -n fdfind "fdfind -u -i -g '$mask' $root")
  fi
  hyperfine -N --runs "$count" --warmup "$warmup" --export-json "$results/answer.json" "${commands[@]}" >/dev/null
  local live indexed
  live=$(median "$results/answer.json" 0)
  indexed=$(median "$results/answer.json" 1)
  local line="mask '$mask': live walk $live s, index $indexed s, walk/index $(python3 -c "print('%.1f' % ($live / $indexed))")"
  if [ "$root" = "$tree" ]; then
    line+=", find $(median "$results/answer.json" 2) s, fdfind $(median "$results/answer.json" 3) s"
  fi
  echo "$line"
}

echo
echo "== Answers from the shared index of the $big tree against the parallel walk"
answer_against_walk '387-1*' "$tree" "$runs" 1
answer_against_walk '*123*' "$tree" "$runs" 1

echo
echo "== The window's search from the index against the bare answer, mask '387-1*'"
# In one process: starting a window program takes longer than the answer.
"$window" index "$tree" '387-1'
"$window" index "$tree" '*123'

for entries in $latency_entries; do
  latency_tree=$trees/tree-latency-$entries
  echo
  echo "== Latency file system, $latency_us us a request, $entries entries"
  "$kelvo" --build-index "$latency_tree"
  mkdir -p "$mnt"
  "$build/latency_fs" -f -o "source=$latency_tree,delay_us=$latency_us,max_threads=256" \
    "$mnt" 2>"$results/latency_fs.log" &
  for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
  mountpoint -q "$mnt" || { echo "latency file system did not mount:" >&2; cat "$results/latency_fs.log" >&2; exit 1; }
  answer_against_walk '387-1*' "$mnt" "$latency_runs" 0
  answer_against_walk '387*' "$mnt" "$latency_runs" 0
  fusermount3 -u "$mnt"
  wait
done
