#!/usr/bin/env bash
# How many cores the set-up scripts take for their jobs and estimates (scripts/cores.sh): the
# affinity mask, and a cgroup CPU quota in either cgroup hierarchy, on the cgroup files of this
# machine where a cgroup can be made, and on small copies of such files for every layout; and how
# busy a CPU of the mask is.
# Usage: usable-cores.sh SOURCE_DIR
set -u
source_dir="$(cd "$1" && pwd)"
source "$source_dir/scripts/cores.sh"
work="$(mktemp -d)"
made_cgroup=""
trap 'rm -rf "$work"; [ -z "$made_cgroup" ] || rmdir "$made_cgroup"' EXIT
failures=0
failed() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A layout: the quota in cores expected (- for none), the lines of /proc/self/cgroup (";"
# between them), and the cgroup files as PATH=CONTENT (";" between them).
while IFS='|' read -r expected membership files; do
  [ -n "$expected" ] || continue
  fs="$work/fs" && rm -rf "$fs" && mkdir -p "$fs"
  IFS=';' read -ra entries <<<"$files"
  for entry in "${entries[@]}"; do
    mkdir -p "$fs/$(dirname "${entry%%=*}")"
    echo "${entry#*=}" >"$fs/${entry%%=*}"
  done
  tr ';' '\n' <<<"$membership" >"$work/membership"
  got="$(cgroup_cpu_quota "$fs" "$work/membership")"
  [ "${got:--}" = "$expected" ] || failed "with cgroups $membership and $files: quota '${got:--}', expected '$expected'"
done <<'LAYOUTS'
-|0::/user.slice/shell|user.slice/shell/cpu.max=max 100000;cpu.max=max 100000
3|0::/user.slice/shell|user.slice/shell/cpu.max=250000 100000
1|0::/a/b|a/cpu.max=100000 100000;a/b/cpu.max=400000 100000
1|0::/a/b|a/cpu.max=50000 100000;a/b/cpu.max=max 100000
2|0::/docker/0123abc|cpu.max=200000 100000
1|0::/|cpu.max=20000 100000
1|4:cpu,cpuacct:/group|cpu,cpuacct/group/cpu.cfs_quota_us=50000;cpu,cpuacct/group/cpu.cfs_period_us=100000
-|4:cpu,cpuacct:/group|cpu,cpuacct/group/cpu.cfs_quota_us=-1;cpu,cpuacct/group/cpu.cfs_period_us=100000
-|3:memory:/group|memory/group/cpu.cfs_quota_us=100000;memory/group/cpu.cfs_period_us=100000
3|1:cpu:/group;0::/|cpu/group/cpu.cfs_quota_us=300000;cpu/group/cpu.cfs_period_us=100000;unified/cgroup.procs=
-|0::/group|group/cpu.max=
LAYOUTS
[ "$(cgroup_cpu_quota "$work/fs" "$work/none")" = "" ] || failed "a quota without a membership file"

# The affinity mask: pinned to one of its CPUs, one core.
if command -v taskset >/dev/null; then
  first_cpu="$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')"
  pinned="$(taskset -c "$first_cpu" bash -c "source '$source_dir/scripts/cores.sh'; OMP_NUM_THREADS=8 usable_cores")"
  [ "$pinned" = 1 ] || failed "pinned to CPU $first_cpu (OpenMP told 8), $pinned cores"
  # That CPU kept busy by a loop of its own: all of it busy (a single CPU cannot be more).
  taskset -c "$first_cpu" bash -c 'while :; do :; done' &
  loop=$!
  busy="$(taskset -c "$first_cpu" bash -c "source '$source_dir/scripts/cores.sh'; busy_cores")"
  kill "$loop"
  awk -v busy="$busy" 'BEGIN { exit !(busy >= 0.8 && busy <= 1) }' ||
    failed "with a loop on CPU $first_cpu, it is $busy cores' worth busy"
fi

# A real cgroup with a quota of 1.5 cores: 2, where the machine has 2 or more and a cgroup can be
# made (root, and a cpu controller of the older hierarchy or a unified one that delegates cpu).
for parent in /sys/fs/cgroup/cpu /sys/fs/cgroup/cpu,cpuacct /sys/fs/cgroup; do
  [ "$(nproc)" -ge 2 ] && [ -w "$parent" ] || continue
  group="$parent/vardel-cores-test-$$"
  mkdir "$group" 2>/dev/null || continue
  made_cgroup="$group"
  if { echo 150000 >"$group/cpu.cfs_quota_us" || echo "150000 100000" >"$group/cpu.max"; } 2>/dev/null; then
    in_group="$(bash -c "echo \$\$ >'$group/cgroup.procs' && source '$source_dir/scripts/cores.sh' && usable_cores")"
    [ "$in_group" = 2 ] || failed "in a cgroup with a quota of 1.5 cores, $in_group cores"
    echo "a real cgroup with a quota of 1.5 cores, in $parent: $in_group cores"
    break
  fi
  rmdir "$group" && made_cgroup=""
done

[ "$failures" -eq 0 ] || exit 1
echo "cores counted from the affinity mask and the cgroup quotas of both hierarchies"
