#include "base/UsableCpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace vardel {
namespace {

struct CpuSetFree {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

// The CPUs one cpu.max allows ("max 100000": no quota), or nothing.
std::optional<unsigned> QuotaOf(const std::filesystem::path& cpuMax) {
    std::ifstream file(cpuMax);
    std::string quota;
    std::string period;
    if (!(file >> quota >> period) || quota == "max") return std::nullopt;
    uint64_t quotaMicroseconds = 0;
    uint64_t periodMicroseconds = 0;
    const auto readNumber = [](const std::string& text, uint64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    if (!readNumber(quota, quotaMicroseconds) || !readNumber(period, periodMicroseconds) || periodMicroseconds == 0) {
        return std::nullopt;
    }
    // A quota of 1.5 CPUs keeps two busy part of the time: two jobs still gain.
    const uint64_t cpus = std::max<uint64_t>(1, (quotaMicroseconds + periodMicroseconds - 1) / periodMicroseconds);
    return static_cast<unsigned>(std::min<uint64_t>(cpus, UINT32_MAX));
}

// The cgroup v2 path in /proc/self/cgroup: the line "0::/PATH".
std::optional<std::filesystem::path> OwnCgroupPath(const std::string& ownCgroup) {
    std::istringstream lines(ownCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("0::/")) return std::filesystem::path(line.substr(3)).lexically_normal();
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> AffinityCpus() {
    // The set must be as large as the kernel's: a machine of many CPUs refuses a small one
    // (EINVAL), so the set grows until it is taken.
    for (size_t cpus = 1024; cpus <= (size_t{1} << 22); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(cpus));
        if (!set) return std::nullopt;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, set.get()) == 0) return static_cast<unsigned>(CPU_COUNT_S(size, set.get()));
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<unsigned> CgroupCpuQuota(const std::filesystem::path& cgroupRoot, const std::string& ownCgroup) {
    const std::optional<std::filesystem::path> own = OwnCgroupPath(ownCgroup);
    if (!own) return std::nullopt;
    std::optional<unsigned> smallest;
    // A parent's quota holds for every cgroup below it. The system's root cgroup has no cpu.max,
    // but a container's root folder is its own cgroup (a cgroup namespace), which has one.
    for (std::filesystem::path cgroup = *own;; cgroup = cgroup.parent_path()) {
        if (const std::optional<unsigned> quota = QuotaOf(cgroupRoot / cgroup.relative_path() / "cpu.max")) {
            smallest = std::min(smallest.value_or(*quota), *quota);
        }
        if (cgroup == cgroup.root_path()) break;
    }
    return smallest;
}

unsigned UsableCpus(const std::filesystem::path& cgroupRoot, const std::filesystem::path& ownCgroupFile) {
    unsigned cpus = AffinityCpus().value_or(std::thread::hardware_concurrency());
    std::ifstream file(ownCgroupFile);
    const std::string ownCgroup((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (const std::optional<unsigned> quota = CgroupCpuQuota(cgroupRoot, ownCgroup)) cpus = std::min(cpus, *quota);
    return std::max(cpus, 1u);
}

}  // namespace vardel
