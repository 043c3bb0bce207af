// A small vfat file system, as on the memory cards and sticks that recordings come on, for tests
// of what vardel writes where a file system has no unnamed files: an image made by mkfs.vfat,
// mounted by the kernel's vfat where it has one, through FUSE (fusefat) where it has not. Either
// way it needs root; the mount goes when the object does.
#pragma once

#include <filesystem>
#include <string>

namespace vardel::testing {

class VfatMount {
public:
    VfatMount(const std::filesystem::path& image, const std::filesystem::path& mountPoint, int megabytes = 64);
    ~VfatMount();
    VfatMount(const VfatMount&) = delete;
    VfatMount& operator=(const VfatMount&) = delete;

    // Empty once mounted; otherwise why not, for a test to skip with.
    const std::string& WhyNot() const { return m_whyNot; }

private:
    std::filesystem::path m_mountPoint;
    std::string m_whyNot;
};

}  // namespace vardel::testing
