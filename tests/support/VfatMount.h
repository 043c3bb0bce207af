// A small vfat file system, as on the memory cards and sticks that recordings come on, for tests
// of what vardel writes where a file system has no unnamed files: an image made by mkfs.vfat,
// mounted by the kernel's vfat where it has one, through FUSE (fusefat) where it has not. Either
// way it needs root; the mount goes when the object does.
// fusefat is mounted with hard_remove: without it, a file removed while open is only renamed
// (to .fuse_hidden...) until it is closed, and fusefat damages its file system when such a file
// is written to (entries left over, clusters shared; fsck.vfat shows it, and so does a plain dd
// into a file removed meanwhile). The kernel's vfat takes the name away at once, as
// hard_remove does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vardel::testing {

class VfatMount {
public:
    VfatMount(const std::filesystem::path& image, const std::filesystem::path& mountPoint, int megabytes = 64);
    ~VfatMount();
    VfatMount(const VfatMount&) = delete;
    VfatMount& operator=(const VfatMount&) = delete;

    // Empty once mounted; otherwise why not, for a test to skip with.
    const std::string& WhyNot() const { return m_whyNot; }

    // What the image holds, read by fsck.vfat (-n: nothing changed) once it is unmounted: a
    // second reader beside the mounted file system.
    struct ImageCheck {
        bool clean = false;              // no damage found
        std::vector<std::string> files;  // the paths of the files on it, by their long names
        std::string report;              // fsck.vfat's own words
    };
    // Unmounts the image (for good) and checks it.
    ImageCheck UnmountAndCheck();

private:
    std::filesystem::path m_image;
    std::filesystem::path m_mountPoint;
    std::string m_whyNot;
};

}  // namespace vardel::testing
