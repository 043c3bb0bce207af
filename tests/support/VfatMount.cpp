#include "support/VfatMount.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

bool KernelHasVfat() {
    std::ifstream filesystems("/proc/filesystems");
    std::stringstream text;
    text << filesystems.rdbuf();
    // The tab and the newline make the whole name match, not part of a longer one.
    return text.str().find("\tvfat\n") != std::string::npos;
}

}  // namespace

VfatMount::VfatMount(const std::filesystem::path& image, const std::filesystem::path& mountPoint, int megabytes)
    : m_image(image), m_mountPoint(mountPoint) {
    if (geteuid() != 0) {
        m_whyNot = "mounting a vfat image needs root";
        return;
    }
    std::filesystem::create_directories(mountPoint);
    { std::ofstream(image, std::ios::binary); }
    std::filesystem::resize_file(image, static_cast<uintmax_t>(megabytes) << 20);
    const CommandResult made = Run({"mkfs.vfat", image.string()});
    if (made.exitStatus != 0) {
        m_whyNot = "mkfs.vfat (dosfstools) failed: " + made.err;
        return;
    }
    // fusefat runs one thread (-s) as the kernel's driver serializes its cluster allocation: its
    // own threads, allocating for two files written at once, once left two clusters that no
    // file held (a driver's fault no program can cause, which the image check would blame on us).
    const CommandResult mounted =
        KernelHasVfat() ? Run({"mount", "-t", "vfat", "-o", "loop", image.string(), mountPoint.string()})
                        : Run({"fusefat", "-s", "-o", "rw+,hard_remove", image.string(), mountPoint.string()});
    if (mounted.exitStatus != 0) {
        m_whyNot = std::string(KernelHasVfat() ? "mount -t vfat" : "the kernel has no vfat, and fusefat") +
                   " failed: " + mounted.err;
    }
}

VfatMount::~VfatMount() {
    if (m_whyNot.empty()) Run({"umount", m_mountPoint.string()});
}

VfatMount::ImageCheck VfatMount::UnmountAndCheck() {
    ImageCheck check;
    if (!m_whyNot.empty()) return check;
    Run({"umount", m_mountPoint.string()});
    m_whyNot = "unmounted";
    // -l names every file as "Checking file /NAME (SHORT NAME)".
    const CommandResult fsck = Run({"fsck.vfat", "-n", "-l", m_image.string()});
    check.clean = fsck.exitStatus == 0;
    check.report = fsck.out + fsck.err;
    std::istringstream lines(fsck.out);
    const std::string prefix = "Checking file ";
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(prefix)) continue;
        const size_t end = line.rfind(" (");
        check.files.push_back(
            line.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size()));
    }
    return check;
}

}  // namespace vardel::testing
