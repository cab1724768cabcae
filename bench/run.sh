#!/usr/bin/env bash
# Measures the finder's walk against find and fd, side by side in one run:
#   - warm local trees of about 100k and 2M entries;
#   - a small tree behind the latency file system, every lookup, opendir and
#     readdir delayed as on a distant file server.
# Before timing, it checks on every tree that the parallel walk reports the same
# hits in the same order as the sequential walk, for the timed mask and for "*"
# (every entry), and the same set of hits as find.
#
# Usage: bench/run.sh            (trees under $KELVO_BENCH_TREES, default /var/tmp/kelvo-bench)
# Knobs: KELVO_BENCH_RUNS (5), KELVO_BENCH_LATENCY_US (2000), KELVO_BENCH_LATENCY_ENTRIES (8000),
#        KELVO_BENCH_LATENCY_RUNS (3), KELVO_BENCH_SIZES ("100000 2000000").
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")/.." && pwd)
trees=${KELVO_BENCH_TREES:-/var/tmp/kelvo-bench}
build=${KELVO_BENCH_BUILD:-$here/build-bench}
runs=${KELVO_BENCH_RUNS:-5}
latency_us=${KELVO_BENCH_LATENCY_US:-2000}
latency_entries=${KELVO_BENCH_LATENCY_ENTRIES:-8000}
latency_runs=${KELVO_BENCH_LATENCY_RUNS:-3}
sizes=${KELVO_BENCH_SIZES:-"100000 2000000"}
mask='387-1*'

"$here/scripts/install-deps.sh" fuse3 libfuse3-dev hyperfine fd-find pkg-config python3

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" --parallel 8 --target kelvo-walk latency_fs >/dev/null
walk=$build/kelvo-walk
results=$(mktemp -d)
mnt=$results/mnt

cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then fusermount3 -u "$mnt"; fi
  rm -rf "$results"
}
trap cleanup EXIT

echo "== Tools"
echo "kelvo-walk: $(git -C "$here" describe --always --dirty 2>/dev/null || echo unknown)"
find --version | head -1
fdfind --version
hyperfine --version
echo "machine: $(nproc) cores, kernel $(uname -r)"
echo "mask: $mask"

# The kelvo-walk variants; each must report what the first one does.
variants=("$walk --sequential" "$walk")
names=(kelvo-walk-sequential kelvo-walk)

# The hits of every variant on root, compared with the first; the set of hits also
# with find's on source, the same tree by another path (find is slow on the latency one).
check_same_hits() {
  local root=$1 source=${2:-$1} m
  for m in "$mask" '*'; do
    ${variants[0]} "$m" "$root" >"$results/first.txt"
    for i in "${!variants[@]}"; do
      [ "$i" -eq 0 ] && continue
      ${variants[$i]} "$m" "$root" >"$results/other.txt"
      if ! diff -q "$results/first.txt" "$results/other.txt" >/dev/null; then
        echo "FAIL: ${names[$i]} reports other hits or another order than ${names[0]} for '$m' on $root" >&2
        exit 1
      fi
    done
    find "$source" -mindepth 1 -iname "$m" | sed "s|^$source|$root|" | sort >"$results/find.txt"
    sort "$results/first.txt" | diff -q - "$results/find.txt" >/dev/null \
      || { echo "FAIL: kelvo-walk and find report different hits for '$m' on $root" >&2; exit 1; }
    echo "same hits in the same order for '$m': $(wc -l <"$results/first.txt") hits on $root"
  done
}

# Times find, fd and each kelvo-walk variant on one root, prints the ratios.
measure() {
  local title=$1 root=$2 count=$3 warmup=$4
  local json=$results/$RANDOM.json
  local commands=(-n find "find $root -iname '$mask'" -n fdfind "fdfind -u -i -g '$mask' $root")
  for i in "${!variants[@]}"; do commands+=(-n "${names[$i]}" "${variants[$i]} '$mask' $root"); done
  echo
  echo "== $title"
  hyperfine -N --style basic --warmup "$warmup" --runs "$count" --export-json "$json" \
    "${commands[@]}" | grep -E '^(Benchmark|  Time)' || true
  python3 - "$json" <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
find, fd = r["find"]["median"], r["fdfind"]["median"]
print(f"{'command':<26}{'median s':>10}{'mean s':>10}{'find/x':>9}{'fd/x':>9}")
for name, x in r.items():
    print(f"{name:<26}{x['median']:>10.3f}{x['mean']:>10.3f}{find / x['median']:>9.2f}{fd / x['median']:>9.2f}")
EOF
}

mkdir -p "$trees"
for n in $sizes; do
  python3 "$here/bench/make_tree.py" "$trees/tree-$n" "$n"
done
python3 "$here/bench/make_tree.py" "$trees/tree-latency-$latency_entries" "$latency_entries"

echo
echo "== Correctness"
for n in $sizes; do check_same_hits "$trees/tree-$n"; done
mkdir -p "$mnt"
"$build/latency_fs" -f -o "source=$trees/tree-latency-$latency_entries,delay_us=$latency_us,max_threads=256" \
  "$mnt" 2>"$results/latency_fs.log" &
for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
mountpoint -q "$mnt" || { echo "latency file system did not mount:" >&2; cat "$results/latency_fs.log" >&2; exit 1; }
check_same_hits "$mnt" "$trees/tree-latency-$latency_entries"

for n in $sizes; do
  measure "Warm local tree, $(find "$trees/tree-$n" | wc -l) entries" "$trees/tree-$n" "$runs" 1
done
measure "Latency file system, $latency_us us per lookup, opendir and readdir, $(find "$trees/tree-latency-$latency_entries" | wc -l) entries" \
  "$mnt" "$latency_runs" 0
