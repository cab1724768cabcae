# Sourced by the bench scripts: a scratch folder $results for this run, with
# the latency file system's mount point $mnt in it, both removed (and the mount
# undone) when the script ends, however it ends. Without a session's runtime
# folder, one in the scratch folder stands in for it (Qt wants one).
results=$(mktemp -d)
mnt=$results/mnt
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$results/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then fusermount3 -u "$mnt"; fi
  rm -rf "$results"
}
trap cleanup EXIT

# The lines that say what was measured with what.
print_tools() {
  echo "== Tools"
  echo "kelvo: $(git -C "$here" describe --always --dirty 2>/dev/null || echo unknown)"
  find --version | head -1
  fdfind --version
  hyperfine --version
  echo "machine: $(nproc) cores, kernel $(uname -r)"
}
