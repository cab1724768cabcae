#!/usr/bin/env bash
# Measures the search index, side by side in one run:
#   - the 401k and the 2M warm trees: for each mask the whole `kelvo-walk --index`
#     process against `plocate -b -i` over an updatedb database of the same tree
#     and against the live parallel walk, and the answer alone without start-up;
#   - kelvo --build-index of each tree against the parallel walk, and the index's
#     size per entry;
#   - the window's search from the index against the bare answer, in one process;
#   - kelvo-walk's start-up on an empty folder against find's;
#   - trees behind the latency file system: each mask answered from the shared
#     index on the mount against the live walk of it, with the requests the file
#     system served for one answer.
# Before timing, every answer is checked: `kelvo-walk --index` prints exactly the
# live walk's lines (same hits, same order) and says on standard error that the
# index answered; plocate's hits are the same set.
#
# The trees get a .kelvo-index inside, so they are made for this run alone,
# under $KELVO_INDEX_BENCH_TREES (default /var/tmp/kelvo-index-bench).
#
# Usage: bench/run-index.sh
# Knobs: KELVO_BENCH_RUNS (5), KELVO_BENCH_TREES ("401000 2000000"), KELVO_BENCH_LATENCY_US (2000),
#        KELVO_BENCH_LATENCY_ENTRIES ("100000 250000"), KELVO_BENCH_LATENCY_RUNS (3).
#        An empty list leaves its part out: KELVO_BENCH_TREES= measures the
#        latency file system alone (and the start-up), KELVO_BENCH_LATENCY_ENTRIES=
#        the warm trees alone.
set -euo pipefail
# A UTF-8 locale, so that plocate takes a mask with an umlaut; sorting by bytes all the same.
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

here=$(cd "$(dirname "$0")/.." && pwd)
trees=${KELVO_INDEX_BENCH_TREES:-/var/tmp/kelvo-index-bench}
build=${KELVO_BENCH_BUILD:-$here/build-bench}
runs=${KELVO_BENCH_RUNS:-5}
sizes=${KELVO_BENCH_TREES-401000 2000000}
latency_us=${KELVO_BENCH_LATENCY_US:-2000}
latency_entries=${KELVO_BENCH_LATENCY_ENTRIES-100000 250000}
latency_runs=${KELVO_BENCH_LATENCY_RUNS:-3}
masks=('387-1*' '*123*' '?87-*' 'projekt 3-1*' '*ä' '*_A.PDF')

"$here/scripts/install-deps.sh" fuse3 libfuse3-dev hyperfine fd-find pkg-config python3 plocate

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" --parallel "${KELVO_JOBS:-8}" --target kelvo kelvo-walk latency_fs bench_search_run >/dev/null
walk=$build/kelvo-walk
kelvo=$build/kelvo
window=$build/bench_search_run
. "$here/bench/scratch.sh"
# The user's own indexes go to a cache of this run: only the shared ones answer.
export XDG_CACHE_HOME=$results/cache

mkdir -p "$trees"
for entries in $sizes; do python3 "$here/bench/make_tree.py" "$trees/tree-$entries" "$entries"; done
for entries in $latency_entries; do python3 "$here/bench/make_tree.py" "$trees/tree-latency-$entries" "$entries"; done

print_tools
echo "plocate: $(plocate --version | head -1)"

# The median of a hyperfine run's command, in seconds.
median() { python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

# The index's answer is the live walk's, line for line, and came from the index.
check_same() {
  local mask=$1 root=$2
  "$walk" "$mask" "$root" >"$results/live.txt"
  "$walk" --index "$mask" "$root" >"$results/index.txt" 2>"$results/index.err"
  if ! grep -q "^index $root " "$results/index.err"; then
    echo "FAIL: no answer from the index for '$mask' on $root:" >&2
    cat "$results/index.err" >&2
    exit 1
  fi
  if ! cmp -s "$results/live.txt" "$results/index.txt"; then
    echo "FAIL: the index answers other hits or another order than the walk for '$mask' on $root" >&2
    exit 1
  fi
}

# plocate's hits are the same set (it lists the index file too, the walk does not).
check_plocate() {
  local mask=$1 db=$2
  # plocate ends with status 1 when it finds nothing.
  { plocate -d "$db" -b -i "$mask" || true; } | { grep -v '/\.kelvo-index$' || true; } | sort >"$results/plocate.txt"
  sort "$results/live.txt" >"$results/live-sorted.txt"
  if ! cmp -s "$results/plocate.txt" "$results/live-sorted.txt"; then
    echo "FAIL: plocate finds another set than the walk for '$mask'" \
      "($(wc -l <"$results/plocate.txt") against $(wc -l <"$results/live-sorted.txt"))" >&2
    exit 1
  fi
}

for entries in $sizes; do
  tree=$trees/tree-$entries
  db=$results/plocate-$entries.db
  echo
  echo "== $tree: building"
  "$kelvo" --build-index "$tree" >/dev/null
  updatedb -l 0 -U "$tree" -o "$db"
  count=$("$walk" '*' "$tree" | wc -l)
  bytes=$(stat -c %s "$tree/.kelvo-index")
  echo "index: $bytes bytes for $count entries, $(python3 -c "print('%.1f' % ($bytes / $count))") bytes per entry" \
    "(plocate's database: $(stat -c %s "$db") bytes)"
  hyperfine -N --runs 3 --warmup 1 --export-json "$results/build.json" \
    -n kelvo-walk "$walk '387-1*' $tree" \
    -n build-index "$kelvo --build-index $tree" >/dev/null
  w=$(median "$results/build.json" 0)
  b=$(median "$results/build.json" 1)
  echo "parallel walk $w s, --build-index $b s ($(ratio "$b" "$w")x the walk)"

  echo
  echo "== $tree: answers (hyperfine medians of $runs, whole processes)"
  echo "(answer: the index's answer alone, in one process without start-up, median of 10)"
  printf '%-14s %7s %10s %10s %10s %10s %13s %12s\n' mask hits index answer plocate walk index/plocate index/walk
  for mask in "${masks[@]}"; do
    check_same "$mask" "$tree"
    check_plocate "$mask" "$db"
    hyperfine -N -i --runs "$runs" --warmup 1 --export-json "$results/answer.json" \
      -n index "$walk --index '$mask' $tree" \
      -n plocate "plocate -d $db -b -i '$mask'" \
      -n walk "$walk '$mask' $tree" >/dev/null
    i=$(median "$results/answer.json" 0)
    p=$(median "$results/answer.json" 1)
    l=$(median "$results/answer.json" 2)
    a=$("$walk" --index-cost 10 "$mask" "$tree" | sed -n 's/.*median \([0-9.]*\) ms.*/\1/p')
    printf '%-14s %7s %9ss %8sms %9ss %9ss %13s %12s\n' "$mask" "$(wc -l <"$results/live.txt")" "$i" "$a" "$p" "$l" \
      "$(ratio "$i" "$p")" "$(ratio "$i" "$l")"
  done
done

if [ -n "$sizes" ]; then
  echo
  echo "== The window's search from the index against the bare answer, in one process"
  big_tree=$trees/tree-${sizes##* }
  "$window" index "$big_tree" '387-1'
  "$window" index "$big_tree" '*123'
fi

echo
echo "== Start-up: an empty folder, no index"
mkdir -p "$results/empty"
hyperfine -N --runs 30 --warmup 3 --export-json "$results/start.json" \
  -n kelvo-walk "$walk --index x $results/empty" -n find "find $results/empty -iname x" >/dev/null
echo "kelvo-walk --index $(median "$results/start.json" 0) s, find $(median "$results/start.json" 1) s," \
  "$(ratio "$(median "$results/start.json" 0)" "$(median "$results/start.json" 1)")x"

for entries in $latency_entries; do
  latency_tree=$trees/tree-latency-$entries
  echo
  echo "== Latency file system, $latency_us us a request, $entries entries"
  "$kelvo" --build-index "$latency_tree" >/dev/null
  mkdir -p "$mnt"
  "$build/latency_fs" -f -o "source=$latency_tree,delay_us=$latency_us,max_threads=256" \
    "$mnt" 2>"$results/latency_fs.log" &
  for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
  mountpoint -q "$mnt" || { echo "latency file system did not mount:" >&2; cat "$results/latency_fs.log" >&2; exit 1; }
  printf '%-14s %7s %9s %10s %10s %10s\n' mask hits requests index walk walk/index
  for mask in "${masks[@]}"; do
    check_same "$mask" "$mnt"
    before=$(cat "$mnt/.latency-requests")
    "$walk" --index "$mask" "$mnt" >/dev/null 2>&1
    after=$(cat "$mnt/.latency-requests")
    hyperfine -N --runs "$latency_runs" --export-json "$results/answer.json" \
      -n index "$walk --index '$mask' $mnt" -n walk "$walk '$mask' $mnt" >/dev/null
    i=$(median "$results/answer.json" 0)
    l=$(median "$results/answer.json" 1)
    printf '%-14s %7s %9s %9ss %9ss %10s\n' "$mask" "$(wc -l <"$results/live.txt")" "$((after - before))" \
      "$i" "$l" "$(ratio "$l" "$i")"
  done
  fusermount3 -u "$mnt"
  wait
done
