#!/usr/bin/env bash
# zel-farm on a real Slurm cluster of one machine (slurm_cluster.sh starts
# munged, slurmctld and slurmd as root on the loopback address, each with
# its own socket, ports and state folder): a 4-frame animation and a frame cut into 2 x 2 tiles submitted,
# one array task of the tiled frame cancelled so that the merge has to
# resubmit it, and the results compared with single-process renders: PNG
# files byte for byte, OpenEXR files channel by channel (every layer).
# A 2-frame tiled job with --set edits has one merge job per frame, each
# waiting for that frame's array tasks alone (read back with scontrol
# while the array is held), and matches a single-process render with the
# same edits. Besides, a job whose renders always fail is retried once and
# then named by the merge, and a job cancelled with zel-farm cancel leaves
# nothing queued and writes nothing. The daemons are stopped at the end
# whatever happened.
#
#   tests/farm/slurm_farm_test.sh BUILD_DIR
#
# Without Slurm or root it is skipped (exit 77), except under CI=true, where
# that is a failure.
set -euo pipefail

build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
timeout_s=240

fail() { echo "slurm_farm_test: FAIL: $*" >&2; exit 1; }
unavailable() {
  if [ "${CI:-}" = "true" ]; then
    fail "$* (CI installs slurm-wlm and munge in .ci/run; the farm test cannot run without them)"
  fi
  echo "slurm_farm_test: skipped: $*" >&2
  exit 77
}

. "$source_dir/tests/farm/slurm_cluster.sh"
dir="$(mktemp -d /tmp/zel_slurm_test.XXXXXX)"
show_logs() {
  echo "--- slurmctld log" >&2; tail -n 30 "$dir/log/slurmctld.log" >&2 2>/dev/null || true
  echo "--- slurmd log" >&2; tail -n 30 "$dir/log/slurmd.log" >&2 2>/dev/null || true
  local f
  for f in "$dir"/shared/zel-farm-*/logs/*.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  true
}
finish() {
  slurm_cluster_stop "$dir"
  if [ "${ZEL_KEEP_TEST_DIR:-}" = "1" ]; then echo "slurm_farm_test: kept $dir" >&2; else rm -rf "$dir"; fi
}
trap 'rc=$?; [ $rc -ne 0 ] && [ $rc -ne 77 ] && show_logs; finish; exit $rc' EXIT
slurm_cluster_start "$dir" 4 || unavailable "$slurm_cluster_error"
mkdir -p "$dir/shared"

farm="$build/zel-farm"
render="$build/zel-render"
shared="$dir/shared"
cp "$source_dir/tests/farm/farm_scene.json" "$shared/scene.json"
"$render" "$shared/scene.json" -q --threads 1 --frames 1-4 -o "$shared/single.png" -o "$shared/single.exr"
"$render" "$shared/scene.json" -q --threads 1 --frames 2 -o "$shared/whole.png" -o "$shared/whole.exr"
edits=(--set render.width=96 --set "lights.Lamp.intensity=1.5")
"$render" "$shared/scene.json" -q --threads 1 --frames 1-2 "${edits[@]}" -o "$shared/edited_one.png" \
  -o "$shared/edited_one.exr"

anim_job="$("$farm" submit "$shared/scene.json" -o "$shared/anim.png" -o "$shared/anim.exr" --frames 1-4 \
  --threads 1 --partition render)"
# The tiled frame starts held, so that one of its tasks is surely cancelled
# before it runs.
tiled_job="$("$farm" submit "$shared/scene.json" -o "$shared/tiled.png" -o "$shared/tiled.exr" --frames 2 \
  --tiles 2x2 --threads 1 --hold)"
scancel "${tiled_job}_1"
scontrol release "$tiled_job"
# Two frames of 2 x 1 tiles with scene edits, held while the merges'
# dependencies are read back: frame 1's merge waits for tasks 0 and 1
# alone, frame 2's for 2 and 3.
edited_job="$("$farm" submit "$shared/scene.json" -o "$shared/edited.png" -o "$shared/edited.exr" --frames 1-2 \
  --tiles 2x1 --threads 1 "${edits[@]}" --hold)"
edited_folder="$(sed -n 's/^job folder //p' <<<"$("$farm" status "$edited_job")")"
read -r edited_array edited_merge1 edited_merge2 extra <"$edited_folder/slurm_jobs.txt"
[ "$edited_array" = "$edited_job" ] && [ -z "${extra:-}" ] ||
  fail "the edited job's submission is not one array and two merges: $(cat "$edited_folder/slurm_jobs.txt")"
check_dependency() { # frame merge-entry wanted-tasks... (the others must be absent)
  local frame="$1" id="${2#*:}" shown t
  [ "${2%%:*}" = "$frame" ] || fail "merge entry $2 is not frame $frame's"
  shown="$(scontrol show job "$id" | tr ' ' '\n' | sed -n 's/^Dependency=//p')"
  shift 2
  for t in 0 1 2 3; do
    if [[ " $* " == *" $t "* ]]; then
      [[ "$shown" == *"afterany:${edited_array}_$t"* ]] || fail "frame $frame's merge $id does not wait for task $t: $shown"
    else
      [[ "$shown" == *"${edited_array}_$t"* ]] && fail "frame $frame's merge $id waits for task $t: $shown"
    fi
  done
  scontrol show job "$id" | grep -q "Command=$edited_folder/merge.sh" || fail "merge $id does not run merge.sh"
}
check_dependency 1 "$edited_merge1" 0 1
check_dependency 2 "$edited_merge2" 2 3
scontrol release "$edited_job"

wait_merged() { # job id
  local deadline=$((SECONDS + timeout_s)) out
  while [ $SECONDS -lt $deadline ]; do
    out="$("$farm" status "$1")" || fail "zel-farm status $1 failed: $out"
    case "$out" in
      *"state: merged"*) echo "$out"; return 0 ;;
      *"state: failed"* | *"state: cancelled"*) echo "$out" >&2; fail "job $1 did not finish" ;;
    esac
    sleep 1
  done
  echo "$out" >&2
  fail "job $1 was not merged within $timeout_s s"
}
# A task that always fails is retried a bounded number of times, then the
# merge gives up and names the piece.
# (A stand-in zel-render: it passes submit's check of the settings, then
# fails every render.)
printf '#!/bin/bash\nfor a; do [ "$a" = --describe ] && exit 0; done\nexit 3\n' >"$shared/failing_render.sh"
chmod +x "$shared/failing_render.sh"
failing_job="$("$farm" submit "$shared/scene.json" -o "$shared/failing.png" --frames 3 --retries 1 \
  --render "$shared/failing_render.sh")"
# A job cancelled before it runs leaves nothing running and writes nothing.
cancelled_job="$("$farm" submit "$shared/scene.json" -o "$shared/cancelled.png" --frames 1-2 --hold)"
"$farm" cancel "$cancelled_job" >/dev/null || fail "zel-farm cancel $cancelled_job failed"

anim_status="$(wait_merged "$anim_job")"
edited_status="$(wait_merged "$edited_job")"
tiled_status="$(wait_merged "$tiled_job")"
echo "$tiled_status"
case "$tiled_status" in
  *"submissions: 2 "*) ;;
  *) fail "the cancelled tile was not resubmitted once (status: $tiled_status)" ;;
esac

deadline=$((SECONDS + timeout_s))
until failing_status="$("$farm" status "$failing_job")"; [[ "$failing_status" == *"state: failed"* ]]; do
  [ $SECONDS -lt $deadline ] || fail "the failing job did not end within $timeout_s s: $failing_status"
  sleep 1
done
case "$failing_status" in
  *"submissions: 2 "*) ;;
  *) fail "the failing piece was not retried exactly once (status: $failing_status)" ;;
esac
failing_folder="$(sed -n 's/^job folder //p' <<<"$failing_status")"
grep -q "cannot merge frame 3: 1 of 1 pieces missing after 1 retry" "$failing_folder"/logs/merge_*.log ||
  fail "the last merge did not name the missing piece: $(cat "$failing_folder"/logs/merge_*.log)"
grep -q "frame 3: " "$failing_folder"/logs/merge_*.log || fail "the merge's message does not name frame 3"
[ -e "$shared/failing.png" ] && fail "the failing job wrote an output"
cancelled_status="$("$farm" status "$cancelled_job")"
[[ "$cancelled_status" == *"state: cancelled"* ]] || fail "zel-farm status does not say cancelled: $cancelled_status"
cancelled_ids="$(sed -n 's/^submissions: [0-9]* (Slurm jobs \(.*\))$/\1/p' <<<"$cancelled_status")"
[ -n "$cancelled_ids" ] || fail "zel-farm status lists no Slurm jobs: $cancelled_status"
[ -n "$(squeue -h -t PENDING,RUNNING -j "$cancelled_ids")" ] && fail "jobs of the cancelled job are still queued"
ls "$shared"/cancelled*.png >/dev/null 2>&1 && fail "the cancelled job wrote an output"

same() { # a b
  case "$1" in
    *.png) cmp "$1" "$2" || fail "$2 differs from $1" ;;
    *.exr)
      "$build/zel-imgdiff" "$1" "$2" --quiet || fail "$2 differs from $1 (zel-imgdiff $1 $2)"
      "$build/zel-imgdiff" "$2" "$1" --quiet || fail "$1 differs from $2 (zel-imgdiff $2 $1)"
      ;;
  esac
}
for f in 1 2 3 4; do
  for ext in png exr; do same "$shared/single_000$f.$ext" "$shared/anim_000$f.$ext"; done
done
for ext in png exr; do same "$shared/whole.$ext" "$shared/tiled.$ext"; done
for f in 1 2; do
  for ext in png exr; do same "$shared/edited_one_000$f.$ext" "$shared/edited_000$f.$ext"; done
done
cmp -s "$shared/edited_0001.png" "$shared/single_0001.png" && fail "the edits did not reach the tasks"
for f in "$(sed -n 's/^job folder //p' <<<"$anim_status")" "$(sed -n 's/^job folder //p' <<<"$tiled_status")" \
  "$edited_folder"; do
  [ -e "$f/pieces" ] && fail "pieces were left behind in $f"
done
echo "slurm_farm_test: OK: 4 frames, a 2x2-tiled frame (one tile cancelled and resubmitted) and 2 edited frames of 2x1 tiles (one merge per frame, after its own tasks) match the single-process renders; a failing piece was retried once and named; a cancelled job left nothing"
