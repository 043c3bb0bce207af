# Sourced by the scripts. `usable_cores` prints how many cores this process may use, which the
# scripts run as many jobs on and estimate with: the CPUs of its affinity mask (taskset, a
# container's cpuset), or fewer when the CPU quota of its cgroup allows less time than that (a
# container's --cpus, systemd's CPUQuota=), counted as container runtimes count it. `busy_cores`
# says how much of those CPUs other processes keep busy.
usable_cores() {
  local cores quota
  cores="$(affinity_cores)"
  quota="$(cgroup_cpu_quota)"
  if [ -n "$quota" ] && [ "$quota" -lt "$cores" ]; then cores="$quota"; fi
  echo "$cores"
}

# The CPUs of this process's affinity mask. (nproc counts them, but takes OpenMP's variables for
# an answer when they are set.)
affinity_cores() { env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc; }

# How much of the CPUs of the affinity mask other processes keep busy now, in cores' worth ("1.5":
# one and a half of them), sampled from /proc/stat over half a second.
busy_cores() {
  local allowed before
  allowed="$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
  before="$(grep '^cpu[0-9]' /proc/stat)"
  sleep 0.5
  awk -v allowed="$allowed" -v before="$before" '
    # A cpuN line: its idle time (idle and iowait) and its whole time (steal included; guest
    # time is counted in user already).
    function times(line, fields) {
      split(line, fields, " ")
      idle = fields[5] + fields[6]
      total = 0
      for (i = 2; i <= 9; i++) total += fields[i]
    }
    BEGIN {
      n = split(allowed, ranges, ",")
      for (r = 1; r <= n; r++) {
        bounds = split(ranges[r], bound, "-")
        for (cpu = bound[1]; cpu <= bound[bounds]; cpu++) mask["cpu" cpu] = 1
      }
      n = split(before, lines, "\n")
      for (l = 1; l <= n; l++) {
        times(lines[l])
        split(lines[l], name, " ")
        idle_before[name[1]] = idle
        total_before[name[1]] = total
      }
    }
    ($1 in mask) && ($1 in total_before) {
      times($0)
      if (total > total_before[$1]) busy += 1 - (idle - idle_before[$1]) / (total - total_before[$1])
    }
    END { printf "%.1f\n", busy }' /proc/stat
}

# The tightest CPU quota of the cgroups this process is in and those above them, in whole cores
# (rounded up: 1.5 cores of time keep 2 busy), or nothing when none has one.
#   cgroup_cpu_quota [CGROUP_FS [MEMBERSHIP]]
# reads the cgroup file systems under CGROUP_FS (default /sys/fs/cgroup) and the membership file
# MEMBERSHIP (default /proc/self/cgroup): "0::/path" for the unified hierarchy,
# "N:cpu,cpuacct:/path" for the older one with the cpu controller.
cgroup_cpu_quota() {
  local fs="${1:-/sys/fs/cgroup}" membership="${2:-/proc/self/cgroup}"
  local least="" line controllers path mount dir cores
  [ -r "$membership" ] || return 0
  while IFS= read -r line; do
    controllers="${line#*:}"
    path="${controllers#*:}"
    controllers="${controllers%%:*}"
    if [ -z "$controllers" ]; then
      mount="$fs"
    elif [[ ,$controllers, == *,cpu,* ]]; then
      mount="$fs/$controllers"
    else
      continue
    fi
    [ -d "$mount" ] || continue
    # In a container the path may be the host's, while the container's own cgroup is mounted
    # as the root.
    dir="${mount}${path%/}"
    [ -d "$dir" ] || dir="$mount"
    while :; do
      cores="$(cgroup_quota_in "$dir")"
      if [ -n "$cores" ] && { [ -z "$least" ] || [ "$cores" -lt "$least" ]; }; then least="$cores"; fi
      [ "${#dir}" -gt "${#mount}" ] || break
      dir="${dir%/*}"
    done
  done <"$membership"
  echo "$least"
}

# The quota of the one cgroup DIR in whole cores, or nothing: "max" (cpu.max) and -1
# (cpu.cfs_quota_us) say there is none.
cgroup_quota_in() {
  local quota="" period=""
  if [ -r "$1/cpu.max" ]; then
    read -r quota period <"$1/cpu.max" || true
  elif [ -r "$1/cpu.cfs_quota_us" ] && [ -r "$1/cpu.cfs_period_us" ]; then
    read -r quota <"$1/cpu.cfs_quota_us" || true
    read -r period <"$1/cpu.cfs_period_us" || true
  fi
  [[ $quota =~ ^[0-9]+$ && $period =~ ^[1-9][0-9]*$ ]] || return 0
  local cores=$(((quota + period - 1) / period))
  echo $((cores > 0 ? cores : 1))
}
