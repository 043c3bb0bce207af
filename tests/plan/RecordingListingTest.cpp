// Which entries of a folder a batch takes as recordings, and in which order.
#include "plan/RecordingListing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFileBytes;

// Keeps the listing's order, so one comparison checks both which entries were taken and how they
// were sorted.
std::vector<std::string> Names(const RecordingListing& listing) {
    std::vector<std::string> names;
    for (const ListedRecording& recording : listing.recordings) names.push_back(recording.name);
    return names;
}

TEST(RecordingListingTest, TakesFilesEndingIn264DirectlyInsideTheFolder) {
    TempDir dir;
    // ".264" counts although std::filesystem sees no extension in it, so the ending of the whole
    // name decides; "264" and "a.h264" lack the dot right before the digits.
    for (const char* name : {"a.264", ".hidden.264", "notes.txt", "a.264.txt", "a.h264", "264", ".264"}) {
        WriteFileBytes(dir / name, {1, 2, 3});
    }
    fs::create_directory(dir.Path() / "x.264");
    // One byte instead of three, so an entry from inside the subfolder would show by its size as
    // well as its name.
    WriteFileBytes(dir / "x.264/d.264", {1});
    // A link is judged by what it points to: this one is left out like the folder, the next is
    // taken like the file.
    fs::create_directory_symlink(dir.Path() / "x.264", dir.Path() / "link-to-folder.264");
    fs::create_symlink(dir.Path() / "a.264", dir.Path() / "link-to-file.264");

    const RecordingListing listing = ListRecordings(dir.Path().string());
    EXPECT_TRUE(listing.failure.Ok()) << listing.failure.Message();
    EXPECT_EQ(Names(listing), (std::vector<std::string>{".264", ".hidden.264", "a.264", "link-to-file.264"}));
    // For the link, 3 is the size of its target; the link's own size would be the length of the
    // path it stores.
    for (const ListedRecording& recording : listing.recordings) EXPECT_EQ(recording.size, 3u) << recording.name;
}

TEST(RecordingListingTest, OrdersNamesByTheirBytes) {
    TempDir dir;
    // Created out of order; byte order puts digits before capitals before small letters, and
    // UTF-8 letters last, whatever the locale would say.
    for (const char* name : {"b.264", "\xc3\xa9t\xc3\xa9.264", "B.264", "a.264", "9.264", "10.264", "a0.264"}) {
        WriteFileBytes(dir / name, {});
    }
    EXPECT_EQ(
        Names(ListRecordings(dir.Path().string())),
        (std::vector<std::string>{"10.264", "9.264", "B.264", "a.264", "a0.264", "b.264", "\xc3\xa9t\xc3\xa9.264"}));
}

TEST(RecordingListingTest, AFolderThatCannotBeReadIsAnError) {
    TempDir dir;
    WriteFileBytes(dir / "file.264", {1});
    const struct {
        const char* folder;
        std::string message;
        int errorNumber;
    } cases[] = {{"missing", "cannot read the folder: No such file or directory", ENOENT},
                 {"file.264", "cannot read the folder: Not a directory", ENOTDIR}};
    // Both failures share the code NotFound, so only the error number and the system's text after
    // the colon tell them apart.
    for (const auto& c : cases) {
        const RecordingListing listing = ListRecordings((dir.Path() / c.folder).string());
        EXPECT_TRUE(listing.recordings.empty()) << c.folder;
        EXPECT_EQ(listing.failure.Message(), c.message) << c.folder;
        EXPECT_EQ(listing.failure.Code(), StatusCode::NotFound) << c.folder;
        EXPECT_EQ(listing.failure.ErrorNumber(), c.errorNumber) << c.folder;
    }
}

}  // namespace
}  // namespace vardel
