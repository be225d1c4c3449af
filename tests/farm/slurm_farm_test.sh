#!/usr/bin/env bash
# zel-farm on a real Slurm cluster of one machine: munged, slurmctld and
# slurmd started here as root on the loopback address (each with its own
# socket, ports and state folder, so nothing else on the machine is
# touched), a 4-frame animation and a frame cut into 2 x 2 tiles submitted,
# one array task of the tiled frame cancelled so that the merge has to
# resubmit it, and the results compared with single-process renders: PNG
# files byte for byte, OpenEXR files channel by channel (every layer). The
# daemons are stopped at the end whatever happened.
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

[ "$(id -u)" -eq 0 ] || unavailable "the test cluster's daemons run as root"
for p in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd sbatch squeue scancel scontrol sinfo; do
  command -v "$p" >/dev/null || unavailable "$p is not installed (apt-get install slurm-wlm munge)"
done
id munge >/dev/null 2>&1 || unavailable "there is no munge user (apt-get install munge)"

dir="$(mktemp -d /tmp/zel_slurm_test.XXXXXX)"
chmod 755 "$dir"
stop_cluster() {
  local pidfile
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  sleep 1
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null || true
  done
  if [ "${ZEL_KEEP_TEST_DIR:-}" = "1" ]; then echo "slurm_farm_test: kept $dir" >&2; else rm -rf "$dir"; fi
}
show_logs() {
  echo "--- slurmctld log" >&2; tail -n 30 "$dir/log/slurmctld.log" >&2 2>/dev/null || true
  echo "--- slurmd log" >&2; tail -n 30 "$dir/log/slurmd.log" >&2 2>/dev/null || true
  local f
  for f in "$dir"/shared/zel-farm-*/logs/*.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  true
}
trap 'rc=$?; [ $rc -ne 0 ] && show_logs; stop_cluster; exit $rc' EXIT

# munge with its own key, socket and files.
mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log" "$dir/shared"
dd if=/dev/urandom bs=1 count=1024 of="$dir/munge/munge.key" status=none
chown -R munge:munge "$dir/munge"
chmod 700 "$dir/munge"
chmod 400 "$dir/munge/munge.key"
socket="$dir/munge/munge.socket"
runuser -u munge -- /usr/sbin/munged --force --key-file="$dir/munge/munge.key" --socket="$socket" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed" ||
  unavailable "munged would not start: $(tail -n 3 "$dir/munge/munged.log" 2>/dev/null)"
chmod 755 "$dir/munge"

# Ports of our own, so that two runs (or another cluster) do not meet.
port=$((20000 + ($$ % 2000) * 2))
host="$(hostname -s)"
cpus=4
cat >"$dir/slurm.conf" <<CONF
ClusterName=zelfarm
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=render Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"
/usr/sbin/slurmctld -f "$SLURM_CONF" || unavailable "slurmctld would not start"
/usr/sbin/slurmd -f "$SLURM_CONF" || unavailable "slurmd would not start"
for _ in $(seq 60); do
  state="$(sinfo -h -n "$host" -o %t 2>/dev/null || true)"
  [ "$state" = "idle" ] && break
  sleep 1
done
[ "${state:-}" = "idle" ] || unavailable "the test node did not come up (sinfo says \"${state:-nothing}\")"
echo "slurm_farm_test: cluster up: node $host idle, ports $port-$((port + 1))"

farm="$build/zel-farm"
render="$build/zel-render"
shared="$dir/shared"
cp "$source_dir/tests/farm/farm_scene.json" "$shared/scene.json"
"$render" "$shared/scene.json" -q --threads 1 --frames 1-4 -o "$shared/single.png" -o "$shared/single.exr"
"$render" "$shared/scene.json" -q --threads 1 --frames 2 -o "$shared/whole.png" -o "$shared/whole.exr"

anim_job="$("$farm" submit "$shared/scene.json" -o "$shared/anim.png" -o "$shared/anim.exr" --frames 1-4 \
  --threads 1 --partition render)"
# The tiled frame starts held, so that one of its tasks is surely cancelled
# before it runs.
tiled_job="$("$farm" submit "$shared/scene.json" -o "$shared/tiled.png" -o "$shared/tiled.exr" --frames 2 \
  --tiles 2x2 --threads 1 --hold)"
scancel "${tiled_job}_1"
scontrol release "$tiled_job"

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
anim_status="$(wait_merged "$anim_job")"
tiled_status="$(wait_merged "$tiled_job")"
echo "$tiled_status"
case "$tiled_status" in
  *"submissions: 2 "*) ;;
  *) fail "the cancelled tile was not resubmitted once (status: $tiled_status)" ;;
esac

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
ls "$shared"/zel-farm-*/pieces >/dev/null 2>&1 && fail "pieces were left behind"
echo "slurm_farm_test: OK: 4 frames and a 2x2-tiled frame (one tile cancelled and resubmitted) match the single-process renders"
