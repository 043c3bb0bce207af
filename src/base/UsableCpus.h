// How many CPUs this process may run on, for "one job per core": the CPUs of its affinity mask
// (as taskset and a scheduler's placement set it) and no more than the CPU quota of its cgroup
// (as container runtimes and systemd set it). The machine's CPU count says neither.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vardel {

// The CPUs of the calling thread's affinity mask (a new thread inherits its creator's); nothing
// when the system does not tell.
[[nodiscard]] std::optional<unsigned> AffinityCpus();

// The cgroup v2 CPU quota of a process whose /proc/self/cgroup reads `ownCgroup`, in whole CPUs:
// each cpu.max under `cgroupRoot` from the process's cgroup up to the root ("QUOTA PERIOD",
// QUOTA/PERIOD rounded up), the smallest of them. Nothing when none sets one ("max", or no
// cpu.max where the CPU controller is not enabled) or the process is in no cgroup v2.
[[nodiscard]] std::optional<unsigned> CgroupCpuQuota(const std::filesystem::path& cgroupRoot,
                                                     const std::string& ownCgroup);

// The smaller of the two, at least 1; the machine's CPU count where neither is known.
[[nodiscard]] unsigned UsableCpus(const std::filesystem::path& cgroupRoot = "/sys/fs/cgroup",
                                  const std::filesystem::path& ownCgroupFile = "/proc/self/cgroup");

}  // namespace vardel
