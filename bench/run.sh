#!/usr/bin/env bash
# Measures the finder's walk against find and fd, side by side in one run:
#   - warm local trees of about 100k and 2M entries;
#   - a small tree behind the latency file system, every lookup, opendir and
#     readdir delayed as on a distant file server;
#   - many tiny search paths in one run, as a long search-path list gives them.
# Before timing, it checks on every tree that the parallel walk reports the same
# hits in the same order as the sequential walk, for the timed mask and for "*"
# (every entry), and the same set of hits as find.
#
# Usage: bench/run.sh            (trees under $KELVO_BENCH_TREES, default /var/tmp/kelvo-bench)
# Knobs: KELVO_BENCH_RUNS (5), KELVO_BENCH_LATENCY_US (2000), KELVO_BENCH_LATENCY_ENTRIES (8000),
#        KELVO_BENCH_LATENCY_RUNS (3), KELVO_BENCH_SIZES ("100000 2000000"), KELVO_BENCH_PATHS (30000),
#        KELVO_BENCH_WALK (a kelvo-walk to measure instead of the one built here, an older build say).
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
paths=${KELVO_BENCH_PATHS:-30000}
mask='387-1*'

"$here/scripts/install-deps.sh" fuse3 libfuse3-dev hyperfine fd-find pkg-config python3

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" --parallel 8 --target kelvo-walk latency_fs >/dev/null
walk=${KELVO_BENCH_WALK:-$build/kelvo-walk}
. "$here/bench/scratch.sh"

print_tools
echo "mask: $mask"

# The kelvo-walk variants; each must report what the first one does.
variants=("$walk --sequential" "$walk")
names=(kelvo-walk-sequential kelvo-walk)

# The hits of every variant on root, compared with the first; the set of hits also
# with find's on source, the same tree by another path (find is slow on the latency one).
check_same_hits() {
  local root=$1 source=${2:-$1} m
  for m in "$mask" '*'; do
    # shellcheck disable=SC2086 # root may be many paths
    ${variants[0]} "$m" $root >"$results/first.txt"
    for i in "${!variants[@]}"; do
      [ "$i" -eq 0 ] && continue
      # shellcheck disable=SC2086
      ${variants[$i]} "$m" $root >"$results/other.txt"
      if ! diff -q "$results/first.txt" "$results/other.txt" >/dev/null; then
        echo "FAIL: ${names[$i]} reports other hits or another order than ${names[0]} for '$m' on ${root:0:60}" >&2
        exit 1
      fi
    done
    # shellcheck disable=SC2086 # root may be many paths
    find $source -mindepth 1 -iname "$m" | { if [ "$source" = "$root" ]; then cat; else sed "s|^$source|$root|"; fi; } \
      | sort >"$results/find.txt"
    sort "$results/first.txt" | diff -q - "$results/find.txt" >/dev/null \
      || { echo "FAIL: kelvo-walk and find report different hits for '$m' on ${root:0:60}" >&2; exit 1; }
    echo "same hits in the same order for '$m': $(wc -l <"$results/first.txt") hits on ${root:0:60}"
  done
}

# Times find, fd and each kelvo-walk variant on root, prints the ratios. Many
# roots, separated by blanks, go through a script for each command (started by
# sh), as one argument of hyperfine holds at most 128 kB.
measure() {
  local title=$1 root=$2 count=$3 warmup=$4
  local json=$results/$RANDOM.json
  local commands=(find "find $root -iname '$mask'" fdfind "fdfind -u -i -g '$mask' $root")
  for i in "${!variants[@]}"; do commands+=("${names[$i]}" "${variants[$i]} '$mask' $root"); done
  local named=() c
  for ((c = 0; c < ${#commands[@]}; c += 2)); do
    if [ ${#root} -gt 4096 ]; then
      echo "exec ${commands[c + 1]}" >"$results/${commands[c]}.sh"
      named+=(-n "${commands[c]}" "sh $results/${commands[c]}.sh")
    else
      named+=(-n "${commands[c]}" "${commands[c + 1]}")
    fi
  done
  echo
  echo "== $title"
  hyperfine -N --style basic --warmup "$warmup" --runs "$count" --export-json "$json" \
    "${named[@]}" | grep -E '^(Benchmark|  Time)' || true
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
# Many tiny search paths: each a folder with a drawing, a file that does not match
# and a subfolder with one more drawing. The walks get them by relative names, from
# inside their parent, so that the command line stays short.
many=$trees/paths-$paths
if [ ! -e "$many.complete" ]; then
  rm -rf "$many"
  python3 -c '
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, f"p{i:06d}")
    os.makedirs(os.path.join(d, "sub"))
    for name in (f"387-1{i:06d}.dwg", "liste.txt", f"sub/387-1{i:06d}-a.dwg"):
        open(os.path.join(d, name), "w").close()
' "$many" "$paths"
  touch "$many.complete"
fi
many_roots=$(cd "$many" && printf '%s ' p*)

echo
echo "== Correctness"
for n in $sizes; do check_same_hits "$trees/tree-$n"; done
mkdir -p "$mnt"
"$build/latency_fs" -f -o "source=$trees/tree-latency-$latency_entries,delay_us=$latency_us,max_threads=256" \
  "$mnt" 2>"$results/latency_fs.log" &
for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
mountpoint -q "$mnt" || { echo "latency file system did not mount:" >&2; cat "$results/latency_fs.log" >&2; exit 1; }
check_same_hits "$mnt" "$trees/tree-latency-$latency_entries"
(cd "$many" && check_same_hits "$many_roots")

for n in $sizes; do
  measure "Warm local tree, $(find "$trees/tree-$n" | wc -l) entries" "$trees/tree-$n" "$runs" 1
done
measure "Latency file system, $latency_us us per lookup, opendir and readdir, $(find "$trees/tree-latency-$latency_entries" | wc -l) entries" \
  "$mnt" "$latency_runs" 0
(cd "$many" && measure "Many search paths: $paths tiny ones in one run, $(find "$many" -mindepth 1 | wc -l) entries" \
  "$many_roots" "$runs" 1)
