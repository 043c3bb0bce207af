// The inspector is the tests' eye on the boxes we write; it must see a box whose size counts a
// byte more than its fields, a box that has no place in our files, and a descriptor whose length
// does not match what it holds. Each case takes a good file, changes it as a writer's slip
// would, and mends the sizes of the boxes around the change so that only the slip remains.
#include "support/Mp4Inspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include "mp4/Mp4Writer.h"
#include "support/AnnexB.h"
#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Where the child boxes of a box begin, after its own fields (ISO/IEC 14496-12 and -14).
size_t ChildrenStart(const std::string& type) {
    static const std::map<std::string, size_t> kFields = {{"moov", 0}, {"trak", 0},  {"edts", 0}, {"mdia", 0},
                                                          {"minf", 0}, {"dinf", 0},  {"stbl", 0}, {"stsd", 8},
                                                          {"dref", 8}, {"avc1", 78}, {"mp4a", 28}};
    const auto it = kFields.find(type);
    return it == kFields.end() ? std::string::npos : it->second;
}

// The offsets of the boxes of a file that contain `at`, outermost first (32-bit sizes only, as
// the small files here have).
std::vector<size_t> Enclosing(const Bytes& file, size_t at) {
    std::vector<size_t> boxes;
    size_t begin = 0;
    size_t end = file.size();
    for (bool descended = true; descended;) {
        descended = false;
        for (size_t box = begin; box + 8 <= end; box += Get32(file, box)) {
            const size_t size = Get32(file, box);
            if (at < box || at >= box + size) continue;
            boxes.push_back(box);
            const size_t fields = ChildrenStart(std::string(file.begin() + box + 4, file.begin() + box + 8));
            if (fields != std::string::npos && box + 8 + fields <= at) {
                begin = box + 8 + fields;
                end = box + size;
                descended = true;
            }
            break;
        }
    }
    return boxes;
}

// The offset of the n-th box of a type, found by walking the tree.
size_t FindBox(const Bytes& file, const std::string& type, int nth = 0) {
    std::function<size_t(size_t, size_t)> walk = [&](size_t begin, size_t end) -> size_t {
        for (size_t box = begin; box + 8 <= end; box += Get32(file, box)) {
            const std::string here(file.begin() + box + 4, file.begin() + box + 8);
            if (here == type && nth-- == 0) return box;
            const size_t fields = ChildrenStart(here);
            if (fields == std::string::npos) continue;
            const size_t found = walk(box + 8 + fields, box + Get32(file, box));
            if (found != std::string::npos) return found;
        }
        return std::string::npos;
    };
    const size_t box = walk(0, file.size());
    if (box == std::string::npos) throw std::logic_error("no " + type + " in the fixture");
    return box;
}

// Inserts bytes at the end of the n-th box of a type, inside it (`inside`) or after it, and grows
// every box around them by as much.
void Insert(Bytes& file, const std::string& type, int nth, bool inside, const Bytes& bytes) {
    const size_t box = FindBox(file, type, nth);
    const size_t end = box + Get32(file, box);
    std::vector<size_t> grown = Enclosing(file, end - 1);
    if (!inside) grown.pop_back();
    for (size_t outer : grown) Put32(file, outer, Get32(file, outer) + static_cast<uint32_t>(bytes.size()));
    file.insert(file.begin() + static_cast<long>(end), bytes.begin(), bytes.end());
}

void AppendTo(Bytes& file, const std::string& type, const Bytes& bytes, int nth = 0) {
    Insert(file, type, nth, true, bytes);
}

void PlaceAfter(Bytes& file, const std::string& type, const Bytes& bytes) { Insert(file, type, 0, false, bytes); }

// A small movie with a video and a sound track, written by our writer.
Bytes GoodMovie(const std::string& path) {
    mp4::Mp4Writer writer;
    if (!writer.Create(path)) throw std::runtime_error("cannot create " + path);
    mp4::H264TrackConfig config;
    config.timeScale = 9000;
    config.sampleDuration = 360;
    config.firstEntry.width = 16;
    config.firstEntry.height = 16;
    config.firstEntry.profile = 66;
    config.firstEntry.level = 30;
    const uint32_t video = writer.AddH264VideoTrack(config);
    const uint32_t audio = writer.AddAudioTrack(8000, 1024, 0x40);
    const Bytes v(100, 1), a(10, 2);
    for (uint32_t track : {video, audio, video}) {
        if (!writer.WriteSample(track, track == video ? v.data() : a.data(), track == video ? 100 : 10, true)) {
            throw std::runtime_error("cannot write a sample");
        }
    }
    if (!writer.Close()) throw std::runtime_error("cannot close " + path);
    return ReadFileBytes(path);
}

struct Slip {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* complaint;  // part of what the inspector must say
};

class InspectorTest : public ::testing::TestWithParam<Slip> {};

TEST_P(InspectorTest, RefusesAFileWithTheSlip) {
    TempDir dir;
    const std::string path = dir / "movie.mp4";
    Bytes file = GoodMovie(path);
    ASSERT_NO_THROW(InspectMp4(path)) << "the fixture itself must pass";
    GetParam().change(file);
    WriteFileBytes(path, file);
    try {
        InspectMp4(path);
        ADD_FAILURE() << "the inspector took the file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().complaint), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slips, InspectorTest,
    ::testing::Values(
        Slip{"ByteAfterTheSampleSizes", [](Bytes& f) { AppendTo(f, "stsz", {0}); }, "unread bytes at the end of stsz"},
        Slip{"ByteAfterTheMovieHeader", [](Bytes& f) { AppendTo(f, "mvhd", {0}); }, "unread bytes at the end of mvhd"},
        Slip{"ByteAfterTheAvcConfiguration", [](Bytes& f) { AppendTo(f, "avcC", {0}); }, "avcC"},
        Slip{"ByteAfterTheSoundTracksHeader", [](Bytes& f) { AppendTo(f, "tkhd", {0}, 1); },
             "unread bytes at the end of tkhd"},
        Slip{"FreeSpaceAmongTheSampleTables",
             [](Bytes& f) {
                 PlaceAfter(f, "stsc", {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
             },
             "unexpected free in stbl"},
        Slip{"SecondChunkOffsetTable",
             [](Bytes& f) {
                 PlaceAfter(f, "stco", {0, 0, 0, 16, 's', 't', 'c', 'o', 0, 0, 0, 0, 0, 0, 0, 0});
             },
             "two stco in stbl"},
        Slip{"ByteAfterTheEsdsDescriptors", [](Bytes& f) { AppendTo(f, "esds", {0}); },
             "unread bytes at the end of esds"},
        // The ES_Descriptor's length (its last length byte) counts the inserted byte too.
        Slip{"EsDescriptorLongerThanItsParts",
             [](Bytes& f) {
                 AppendTo(f, "esds", {0});
                 const size_t esds = FindBox(f, "esds");
                 ++f[(f[esds + 13] & 0x80) != 0 ? esds + 16 : esds + 13];
             },
             "unread bytes at the end of ES_Descriptor"},
        Slip{"StrayBytesAfterTheLastBox",
             [](Bytes& f) {
                 f.insert(f.end(), {0, 0, 0});
             },
             "stray bytes"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vardel::testing
