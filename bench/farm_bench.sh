#!/usr/bin/env bash
# Wall time of frames rendered by zel-farm on a one-machine Slurm cluster
# against the same frames in one zel-render process, on CPUS cores either
# way: the process with CPUS threads, the farm with one task per frame of
# CPUS / TASKS threads (or CPUS threads each when TASKS_THREADS is given).
# The farm's time runs from the submission until the last frame is merged
# (`zel-farm status` polled every 0.2 s).
#
#   bench/farm_bench.sh BUILD_DIR [SCENE] [FRAMES A-B] [CPUS] [TASK_THREADS]
#
# Needs root, slurm-wlm and munge (tests/farm/slurm_cluster.sh).
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scene="$(realpath "${2:-$source_dir/examples/cornell_box/cornell_box.json}")"
frames="${3:-1-4}"
cpus="${4:-4}"
task_threads="${5:-1}"

. "$source_dir/tests/farm/slurm_cluster.sh"
dir="$(mktemp -d /tmp/zel_farm_bench.XXXXXX)"
trap 'slurm_cluster_stop "$dir"; rm -rf "$dir"' EXIT
slurm_cluster_start "$dir" "$cpus" || { echo "farm_bench: $slurm_cluster_error" >&2; exit 1; }
mkdir -p "$dir/out"

now() { date +%s.%N; }
t0="$(now)"
"$build/zel-render" "$scene" -q --threads "$cpus" --frames "$frames" -o "$dir/out/single.png" -o "$dir/out/single.exr"
t1="$(now)"
job="$("$build/zel-farm" submit "$scene" -o "$dir/out/farm.png" -o "$dir/out/farm.exr" --frames "$frames" \
  --threads "$task_threads" 2>/dev/null)"
until "$build/zel-farm" status "$job" | grep -q "state: merged"; do
  "$build/zel-farm" status "$job" | grep -q "state: failed" && { echo "farm_bench: the job failed" >&2; exit 1; }
  sleep 0.2
done
t2="$(now)"
for f in "$dir"/out/single_*; do
  cmp -s "$f" "${f/single_/farm_}" || "$build/zel-imgdiff" "$f" "${f/single_/farm_}" --quiet ||
    { echo "farm_bench: ${f/single_/farm_} differs from $f" >&2; exit 1; }
done
awk -v a="$t0" -v b="$t1" -v c="$t2" -v s="$(basename "$scene")" -v f="$frames" -v n="$cpus" -v t="$task_threads" \
  'BEGIN { printf "%s frames %s on %d CPUs: one process %.2f s, zel-farm %.2f s (tasks of %d thread%s); outputs identical\n",
           s, f, n, b - a, c - b, t, t == 1 ? "" : "s" }'
