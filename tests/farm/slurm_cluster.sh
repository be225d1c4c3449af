# A Slurm cluster of one machine, for the farm test and benchmark (sourced).
# munged, slurmctld and slurmd run as root on the loopback address, each
# with its own key, socket, ports, state and log folder under one folder,
# so nothing else on the machine (a real munged or cluster) is touched.
#
#   slurm_cluster_start DIR CPUS   starts it; exports SLURM_CONF. On failure
#                                  returns 1 with the reason in
#                                  $slurm_cluster_error.
#   slurm_cluster_stop DIR         stops the daemons by their pid files.

slurm_cluster_error=""

slurm_cluster_start() { # dir cpus
  local dir="$1" cpus="$2" p host port state
  # A node that claims more CPUs than the machine has is refused by slurmd.
  [ "$cpus" -gt "$(nproc)" ] && cpus="$(nproc)"
  if [ "$(id -u)" -ne 0 ]; then slurm_cluster_error="the test cluster's daemons run as root"; return 1; fi
  for p in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd sbatch squeue scancel scontrol sinfo; do
    command -v "$p" >/dev/null || { slurm_cluster_error="$p is not installed (apt-get install slurm-wlm munge)"; return 1; }
  done
  id munge >/dev/null 2>&1 || { slurm_cluster_error="there is no munge user (apt-get install munge)"; return 1; }
  chmod 755 "$dir"
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  dd if=/dev/urandom bs=1 count=1024 of="$dir/munge/munge.key" status=none
  chown -R munge:munge "$dir/munge"
  chmod 700 "$dir/munge"
  chmod 400 "$dir/munge/munge.key"
  local socket="$dir/munge/munge.socket"
  if ! runuser -u munge -- /usr/sbin/munged --force --key-file="$dir/munge/munge.key" --socket="$socket" \
      --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed"; then
    slurm_cluster_error="munged would not start: $(tail -n 3 "$dir/munge/munged.log" 2>/dev/null)"
    return 1
  fi
  chmod 755 "$dir/munge"

  # Ports of its own, so that two runs (or another cluster) do not meet.
  port=$((20000 + ($$ % 2000) * 2))
  host="$(hostname -s)"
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
  /usr/sbin/slurmctld -f "$SLURM_CONF" || { slurm_cluster_error="slurmctld would not start"; return 1; }
  /usr/sbin/slurmd -f "$SLURM_CONF" || { slurm_cluster_error="slurmd would not start"; return 1; }
  for _ in $(seq 60); do
    state="$(sinfo -h -n "$host" -o %t 2>/dev/null || true)"
    [ "$state" = "idle" ] && break
    sleep 1
  done
  if [ "$state" != "idle" ]; then
    slurm_cluster_error="the node did not come up (sinfo says \"${state:-nothing}\"): $(tail -n 3 "$dir/log/slurmctld.log" 2>/dev/null)"
    return 1
  fi
  echo "slurm cluster up: node $host idle, $cpus CPUs, ports $port-$((port + 1))"
}

slurm_cluster_stop() { # dir
  local dir="$1" pidfile
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  sleep 1
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null || true
  done
  true
}
