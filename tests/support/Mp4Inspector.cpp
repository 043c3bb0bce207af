/*
 * Walks the boxes of an MP4 file and copies their fields into an InspectedMovie, throwing
 * std::runtime_error at the first thing that does not fit. InspectMp4 steps through the top-level
 * boxes on disk and loads the moov box, then ReadMovie hands its parts down: track, media, media
 * information, sample tables, sample entries. Each of these readers gets a Cursor over one box's
 * body and fills the InspectedTrack or InspectedMovie passed along. Two orders matter: the handler
 * is read before the media information, and the tracks before the movie header. LocateSamples and
 * ReadSample work later on the filled tables, to find the bytes of a sample.
 */
#include "support/Mp4Inspector.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <tuple>

namespace vardel::testing {
namespace {

// A cursor over bytes in memory, big-endian, that refuses to read past its end.
class Cursor {
public:
    // The cursor borrows the bytes and does not own them, so the buffer must outlive it and must
    // not be resized meanwhile. Copying a cursor copies its position too: a reader that takes one
    // by value leaves the caller's where it was.
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t U(int bytes) {
        // The length is checked before the first byte is taken, so a failed read leaves the
        // position unchanged. The bytes 00 00 01 F4 read as U(4) give 500.
        Need(static_cast<size_t>(bytes));
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | m_data[m_pos++];
        return v;
    }
    std::string FourCc() {
        Need(4);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), 4);
        m_pos += 4;
        return s;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        Need(n);
        std::vector<uint8_t> v(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return v;
    }
    void Skip(size_t n) {
        Need(n);
        m_pos += n;
    }
    // The next n bytes as a cursor of their own, for a part whose length the data states.
    Cursor Part(size_t n) {
        // This cursor moves past the whole part at once, whatever is later read from it. Bytes
        // left unread in the part therefore show only if ExpectEnd is called on the part itself.
        Need(n);
        Cursor part(m_data + m_pos, n);
        m_pos += n;
        return part;
    }
    size_t Left() const { return m_size - m_pos; }
    const uint8_t* Here() const { return m_data + m_pos; }
    // A box or descriptor read field by field must be used up exactly: bytes left over mean a
    // size that counts more than was written, or a field we did not expect.
    void ExpectEnd(const std::string& what) const {
        if (Left() != 0) throw std::runtime_error(std::to_string(Left()) + " unread bytes at the end of " + what);
    }

private:
    void Need(size_t n) const {
        // m_pos never exceeds m_size, so the subtraction cannot wrap, while m_pos + n could for a
        // huge length taken from the file.
        if (n > m_size - m_pos) throw std::runtime_error("box runs past its parent");
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// One box: its four-character type and a cursor over what follows its header. The body points into
// the buffer of the cursor it was cut from.
struct Box {
    std::string type;
    Cursor body;
};

// Cuts a run of boxes into a list without looking inside them. The cursor comes by value, so the
// caller's does not move and cannot be asked afterwards whether it was used up; the check for
// stray bytes is made here instead.
std::vector<Box> Children(Cursor c) {
    std::vector<Box> boxes;
    while (c.Left() >= 8) {
        uint64_t size = c.U(4);
        const std::string type = c.FourCc();
        size_t header = 8;
        // A size of 1 says that the real size follows the type as eight bytes, which makes the
        // header 16 bytes long. Either size counts the header itself.
        if (size == 1) {
            size = c.U(8);
            header = 16;
        }
        // The first comparison protects the subtraction in the second: a size of 4 with a header
        // of 8 would otherwise wrap to a huge number. A size of 0, which in MP4 means "to the end
        // of the file", is refused here as well.
        if (size < header || size - header > c.Left()) throw std::runtime_error("bad size of " + type);
        boxes.push_back({type, Cursor(c.Here(), size - header)});
        c.Skip(size - header);
    }
    // The loop stops below eight bytes, too few for a header, so one to seven bytes may remain.
    if (c.Left() != 0) throw std::runtime_error("stray bytes after the last box");
    return boxes;
}

// The children of a box, each of a kind the box may hold and none twice: a file of ours holds
// nothing else, so anything more is a fault of the writer.
std::vector<Box> KnownChildren(Cursor c, const std::string& parent, const std::set<std::string>& allowed) {
    std::vector<Box> boxes = Children(c);
    std::set<std::string> seen;
    for (const Box& b : boxes) {
        if (allowed.count(b.type) == 0) throw std::runtime_error("unexpected " + b.type + " in " + parent);
        // insert reports false in its second member when the kind was already in the set. Boxes
        // that may repeat, such as trak in moov or avc1 in stsd, are read with Children instead.
        if (!seen.insert(b.type).second) throw std::runtime_error("two " + b.type + " in " + parent);
    }
    return boxes;
}

// Throws unless each of the required kinds is among the boxes.
void Require(const std::vector<Box>& boxes, const std::string& parent, std::initializer_list<const char*> required) {
    for (const char* type : required) {
        bool found = false;
        for (const Box& b : boxes) found = found || b.type == type;
        if (!found) throw std::runtime_error(std::string("no ") + type + " box in " + parent);
    }
}

// Version and flags of a full box; the version, after checking it is one the box may have.
uint64_t FullBoxVersion(Cursor& c, const std::string& type, uint64_t highestVersion, uint32_t flags = 0) {
    // The cursor is taken by reference and is left just behind these four bytes, at the box's own
    // fields. The flags must equal the expected value exactly; an additional bit is refused too.
    const uint64_t version = c.U(1);
    if (version > highestVersion) throw std::runtime_error(type + " of version " + std::to_string(version));
    if (c.U(3) != flags) throw std::runtime_error(type + " with unexpected flags");
    return version;
}

// A descriptor of the MPEG-4 systems layer: its tag, then a length of one to four bytes of seven
// bits each; its body is exactly that long.
Cursor Descriptor(Cursor& c, uint8_t tag, const std::string& name) {
    if (c.U(1) != tag) throw std::runtime_error("expected " + name);
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<uint32_t>(c.U(1));
        // Each byte adds seven bits, and its top bit says that another follows. For 81 05 the
        // first gives 1 and goes on, the second gives 1 << 7 | 5 = 133 and stops.
        length = length << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) break;
        // The fourth byte still has its top bit set, so it asks for a fifth.
        if (i == 3) throw std::runtime_error(name + " length longer than four bytes");
    }
    if (length > c.Left()) throw std::runtime_error(name + " runs past its parent");
    return c.Part(length);
}

// The descriptors are nested: the ES_Descriptor holds the decoder configuration, which may hold
// the decoder specific info, and then the SL configuration. Descriptor moves the outer cursor past
// the whole inner body, which is why the end of esds can be checked before that body is read.
void ReadEsds(Cursor c, InspectedTrack& t) {
    FullBoxVersion(c, "esds", 0);
    Cursor es = Descriptor(c, 0x03, "ES_Descriptor");
    c.ExpectEnd("esds");
    es.Skip(2);  // ES_ID
    // Each of these flags would put an optional field before the next descriptor. With none set,
    // the DecoderConfigDescriptor follows directly.
    if (es.U(1) != 0) throw std::runtime_error("ES_Descriptor with dependence, URL or priority flags");
    Cursor config = Descriptor(es, 0x04, "DecoderConfigDescriptor");
    t.objectType = static_cast<uint8_t>(config.U(1));
    config.Skip(4);  // stream type, buffer size
    t.maxBitrate = static_cast<uint32_t>(config.U(4));
    t.averageBitrate = static_cast<uint32_t>(config.U(4));
    // The decoder specific info is optional here; without it t.decoderSpecificInfo stays empty.
    if (config.Left() > 0) {
        Cursor info = Descriptor(config, 0x05, "DecoderSpecificInfo");
        t.decoderSpecificInfo = info.Bytes(info.Left());
    }
    config.ExpectEnd("DecoderConfigDescriptor");
    Cursor sl = Descriptor(es, 0x06, "SLConfigDescriptor");
    if (sl.U(1) != 2) throw std::runtime_error("SLConfigDescriptor not the predefined one for MP4");
    sl.ExpectEnd("SLConfigDescriptor");
    es.ExpectEnd("ES_Descriptor");
}

// The avcC of a profile whose SPS states the chroma format and bit depths (H.264 7.3.2.1.1:
// the High profiles of ISO/IEC 14496-15 and those added since) carries them and the SPS
// extensions after the parameter sets; the others end with the picture parameter sets.
bool StatesChromaFormat(uint8_t profile) {
    for (const int high : {100, 110, 122, 144, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}) {
        if (profile == high) return true;
    }
    return false;
}

// Moves the caller's cursor over the extension and keeps its raw bytes, reserved bits included. An
// avcC that ends after its parameter sets is accepted for any profile and leaves avcExtension
// empty.
void ReadAvcExtension(Cursor& avcc, uint8_t profile, InspectedVideoEntry& e) {
    if (avcc.Left() == 0) return;
    if (!StatesChromaFormat(profile)) {
        throw std::runtime_error("avcC extension fields for profile " + std::to_string(profile));
    }
    // A copy that stays at the start while avcc moves on. Both point into the same buffer, so the
    // bytes between them are the whole extension.
    const Cursor start = avcc;
    const uint64_t chroma = avcc.U(1);
    const uint64_t lumaDepth = avcc.U(1);
    const uint64_t chromaDepth = avcc.U(1);
    // The chroma format has the low two bits of its byte, the depths the low three of theirs; the
    // bits above must be ones. FD passes and holds chroma format 1, while a bare 01 is refused.
    if ((chroma & 0xFC) != 0xFC || (lumaDepth & 0xF8) != 0xF8 || (chromaDepth & 0xF8) != 0xF8) {
        throw std::runtime_error("avcC extension without its reserved bits set");
    }
    // The fourth byte counts the SPS extensions, each behind a two-byte length. They are stepped
    // over one by one, so avcc ends behind the last.
    for (uint64_t n = avcc.U(1); n > 0; --n) avcc.Skip(avcc.U(2));
    e.avcExtension.assign(start.Here(), avcc.Here());
}

// Reads one video sample entry. Its fixed fields take 24 + 4 + 50 = 78 bytes, of which the width
// and height in the middle are kept; the child boxes start right after them, so a wrong skip would
// make KnownChildren read field bytes as box headers.
InspectedVideoEntry ReadAvc1(Cursor c) {
    InspectedVideoEntry e;
    c.Skip(24);
    e.width = static_cast<uint16_t>(c.U(2));
    e.height = static_cast<uint16_t>(c.U(2));
    c.Skip(50);
    std::vector<Box> children = KnownChildren(c, "avc1", {"avcC", "pasp"});
    Require(children, "avc1", {"avcC"});
    for (Box& child : children) {
        Cursor& b = child.body;
        if (child.type == "avcC") {
            if (b.U(1) != 1) throw std::runtime_error("avcC of another configuration version");
            e.avcProfile = b.Bytes(3);
            e.lengthSizeMinusOne = static_cast<uint8_t>(b.U(1) & 3);
            // The upper three bits are reserved: E1 & 1F gives one SPS. The PPS count below has
            // its whole byte.
            const uint64_t spsCount = b.U(1) & 0x1F;
            for (uint64_t i = 0; i < spsCount; ++i) e.sps.push_back(b.Bytes(b.U(2)));
            const uint64_t ppsCount = b.U(1);
            for (uint64_t i = 0; i < ppsCount; ++i) e.pps.push_back(b.Bytes(b.U(2)));
            ReadAvcExtension(b, e.avcProfile[0], e);
        } else {
            // Only pasp can arrive here, since KnownChildren lets nothing but avcC and pasp
            // through.
            e.hasPasp = true;
            e.paspH = static_cast<uint32_t>(b.U(4));
            e.paspV = static_cast<uint32_t>(b.U(4));
        }
        b.ExpectEnd(child.type);
    }
    return e;
}

// children[0] is surely the esds: it is the only kind allowed, it is required, and a second one is
// refused.
void ReadMp4a(Cursor c, InspectedTrack& t) {
    c.Skip(28);
    std::vector<Box> children = KnownChildren(c, "mp4a", {"esds"});
    Require(children, "mp4a", {"esds"});
    ReadEsds(children[0].body, t);
}

// Reads the sample descriptions, whose entries must all be of one kind. Video may have several,
// collected in file order, so that an entry number n from the sample-to-chunk table is
// videoEntries[n - 1]; audio must have exactly one.
void ReadSampleEntry(Cursor stsd, InspectedTrack& t) {
    FullBoxVersion(stsd, "stsd", 0);
    const uint64_t count = stsd.U(4);
    std::vector<Box> entries = Children(stsd);
    if (entries.empty() || entries.size() != count) throw std::runtime_error("stsd counts its entries wrong");
    t.sampleEntry = entries[0].type;
    for (Box& entry : entries) {
        if (entry.type != t.sampleEntry) throw std::runtime_error("sample entries of different kinds");
        if (entry.type == "avc1") {
            t.videoEntries.push_back(ReadAvc1(entry.body));
        } else if (entry.type == "mp4a") {
            if (entries.size() != 1) throw std::runtime_error("expected one audio sample entry");
            ReadMp4a(entry.body, t);
        } else {
            throw std::runtime_error("unexpected sample entry " + entry.type);
        }
    }
    // The first entry is repeated in the track's own fields. It exists, because the list is not
    // empty and each entry was of this kind.
    if (t.sampleEntry == "avc1") {
        const InspectedVideoEntry& first = t.videoEntries[0];
        t.entryWidth = first.width;
        t.entryHeight = first.height;
        t.sps = first.sps;
        t.pps = first.pps;
        t.avcProfile = first.avcProfile;
        t.lengthSizeMinusOne = first.lengthSizeMinusOne;
    }
}

// Copies the sample tables as they are stored, run lengths included; LocateSamples later joins the
// chunk tables with the sizes. Require does not name stco or co64, as either will do: the two
// checks on chunkOffsetBox see to it that there is exactly one.
void ReadSampleTables(Cursor stbl, InspectedTrack& t) {
    std::vector<Box> children =
        KnownChildren(stbl, "stbl", {"stsd", "stts", "ctts", "stss", "stsz", "stsc", "stco", "co64"});
    Require(children, "stbl", {"stsd", "stts", "stsz", "stsc"});
    for (Box& child : children) {
        Cursor& b = child.body;
        if (child.type == "stsd") {
            ReadSampleEntry(b, t);
            // ReadSampleEntry worked on a copy of the cursor, so b still stands at the start and
            // ExpectEnd would throw.
            continue;  // its entries were checked one by one
        }
        if (child.type == "stts") {
            FullBoxVersion(b, "stts", 0);
            for (uint64_t n = b.U(4); n > 0; --n) {
                // The count is read in a statement of its own because C++ does not fix the order
                // in which a call's arguments are evaluated; two reads inside emplace_back could
                // swap the fields.
                const auto count = static_cast<uint32_t>(b.U(4));
                t.timeToSample.emplace_back(count, static_cast<uint32_t>(b.U(4)));
            }
        } else if (child.type == "ctts") {
            const uint64_t version = FullBoxVersion(b, "ctts", 1);
            t.hasCompositionOffsets = true;
            for (uint64_t n = b.U(4); n > 0; --n) {
                const auto count = static_cast<uint32_t>(b.U(4));
                // The same four bytes mean different things by version: FF FF FF FF is -1 in
                // version 1 and 4294967295 in version 0.
                const auto raw = static_cast<uint32_t>(b.U(4));
                // Version 1 offsets are signed.
                t.compositionOffsets.emplace_back(count,
                                                  version == 1 ? int64_t{static_cast<int32_t>(raw)} : int64_t{raw});
            }
        } else if (child.type == "stss") {
            FullBoxVersion(b, "stss", 0);
            t.hasSyncTable = true;
            for (uint64_t n = b.U(4); n > 0; --n) t.syncSamples.push_back(static_cast<uint32_t>(b.U(4)));
        } else if (child.type == "stsz") {
            FullBoxVersion(b, "stsz", 0);
            const auto fixed = static_cast<uint32_t>(b.U(4));
            for (uint64_t n = b.U(4); n > 0; --n) {
                // A common size other than 0 stands for all samples and no table follows, so
                // nothing is read: size 512 with count 3 gives 512, 512, 512. With 0, each sample
                // has its own four bytes.
                t.sampleSizes.push_back(fixed != 0 ? fixed : static_cast<uint32_t>(b.U(4)));
            }
        } else if (child.type == "stsc") {
            FullBoxVersion(b, "stsc", 0);
            for (uint64_t n = b.U(4); n > 0; --n) {
                const auto first = static_cast<uint32_t>(b.U(4));
                const auto perChunk = static_cast<uint32_t>(b.U(4));
                t.sampleToChunk.emplace_back(first, perChunk, static_cast<uint32_t>(b.U(4)));
            }
        } else {
            FullBoxVersion(b, child.type, 0);
            // KnownChildren refuses only two boxes of the same kind, so one stco beside one co64
            // has to be caught here.
            if (!t.chunkOffsetBox.empty()) throw std::runtime_error("both stco and co64");
            t.chunkOffsetBox = child.type;
            const int width = child.type == "co64" ? 8 : 4;
            for (uint64_t n = b.U(4); n > 0; --n) t.chunkOffsets.push_back(b.U(width));
        }
        b.ExpectEnd(child.type);
    }
    if (t.chunkOffsetBox.empty()) throw std::runtime_error("no stco or co64 box in stbl");
}

// t.handler must be set before this call, as it decides which media header is required: vmhd for
// "vide", smhd for anything else.
void ReadMediaInformation(Cursor minf, InspectedTrack& t) {
    std::vector<Box> children = KnownChildren(minf, "minf", {"vmhd", "smhd", "dinf", "stbl"});
    Require(children, "minf", {t.handler == "vide" ? "vmhd" : "smhd", "dinf", "stbl"});
    for (Box& child : children) {
        Cursor& b = child.body;
        if (child.type == "stbl") {
            ReadSampleTables(b, t);
            continue;
        }
        if (child.type == "vmhd") {
            FullBoxVersion(b, "vmhd", 0, 1);
            b.Skip(8);  // graphics mode, colour
        } else if (child.type == "smhd") {
            FullBoxVersion(b, "smhd", 0);
            b.Skip(4);  // balance, reserved
        } else {
            // One self-contained data reference: the media is in this file.
            std::vector<Box> dref = KnownChildren(b, "dinf", {"dref"});
            Require(dref, "dinf", {"dref"});
            Cursor& refs = dref[0].body;
            FullBoxVersion(refs, "dref", 0);
            if (refs.U(4) != 1) throw std::runtime_error("expected one data reference");
            std::vector<Box> entries = KnownChildren(refs, "dref", {"url "});
            Require(entries, "dref", {"url "});
            // The flag 1 says that the media lies in the same file. The box then has no location
            // to give, so it must end right after its version and flags.
            FullBoxVersion(entries[0].body, "url ", 0, 1);
            entries[0].body.ExpectEnd("url ");
            continue;  // a container: its boxes were read one by one
        }
        b.ExpectEnd(child.type);
    }
}

void ReadHandler(Cursor hdlr, InspectedTrack& t) {
    FullBoxVersion(hdlr, "hdlr", 0);
    hdlr.Skip(4);  // pre_defined
    t.handler = hdlr.FourCc();
    hdlr.Skip(12);
    // The name runs to the end of the box and ends with its terminating zero.
    const std::vector<uint8_t> name = hdlr.Bytes(hdlr.Left());
    if (name.empty() || name.back() != 0) throw std::runtime_error("hdlr name without its terminating zero");
}

// Goes over the children twice, since the boxes may come in any order but minf needs the handler
// that hdlr sets.
void ReadMedia(Cursor mdia, InspectedTrack& t) {
    std::vector<Box> children = KnownChildren(mdia, "mdia", {"mdhd", "hdlr", "minf"});
    Require(children, "mdia", {"mdhd", "hdlr", "minf"});
    for (Box& child : children) {
        Cursor& b = child.body;
        if (child.type == "mdhd") {
            const uint64_t version = FullBoxVersion(b, "mdhd", 1);
            // Version 1 widens the two times and the duration to eight bytes each; the time scale
            // between them keeps its four.
            b.Skip(version == 1 ? 16 : 8);  // creation, modification
            t.timeScale = static_cast<uint32_t>(b.U(4));
            t.mediaDuration = b.U(version == 1 ? 8 : 4);
            b.Skip(4);  // language, pre_defined
            b.ExpectEnd("mdhd");
        } else if (child.type == "hdlr") {
            ReadHandler(b, t);
        }
    }
    // The media information last: which header it needs depends on the handler.
    for (Box& child : children) {
        if (child.type == "minf") ReadMediaInformation(child.body, t);
    }
}

void ReadEdits(Cursor edts, InspectedTrack& t) {
    std::vector<Box> children = KnownChildren(edts, "edts", {"elst"});
    Require(children, "edts", {"elst"});
    Cursor& elst = children[0].body;
    const uint64_t version = FullBoxVersion(elst, "elst", 1);
    // The media, behind an empty edit when it starts late: our files hold nothing else.
    const uint64_t count = elst.U(4);
    if (count != 1 && count != 2) throw std::runtime_error("expected one edit, or an empty one and one");
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t segment = elst.U(version == 1 ? 8 : 4);
        auto mediaTime = static_cast<int64_t>(elst.U(version == 1 ? 8 : 4));
        // In version 0 the four bytes of -1 arrive as 4294967295. Narrowing to 32 signed bits
        // restores the -1 that marks an empty edit; version 1 reads all eight bytes and needs no
        // such step.
        if (version == 0) mediaTime = static_cast<int32_t>(mediaTime);
        if (elst.U(4) != 0x00010000) throw std::runtime_error("an edit of another rate than 1");
        // With two edits the first must be empty and the second must not; a single edit must not
        // be empty. So startDelay comes only from a first edit of two, and the edit fields are
        // always filled by the last.
        if ((mediaTime == -1) != (i + 1 < count)) throw std::runtime_error("an empty edit other than the first of two");
        if (mediaTime == -1) {
            t.startDelay = segment;
        } else {
            t.hasEdit = true;
            t.editSegmentDuration = segment;
            t.editMediaTime = mediaTime;
        }
    }
    elst.ExpectEnd("elst");
}

InspectedTrack ReadTrack(Cursor trak) {
    InspectedTrack t;
    std::vector<Box> children = KnownChildren(trak, "trak", {"tkhd", "edts", "mdia"});
    Require(children, "trak", {"tkhd", "mdia"});
    for (Box& child : children) {
        Cursor& b = child.body;
        if (child.type == "tkhd") {
            const uint64_t version = FullBoxVersion(b, "tkhd", 1, 3);  // enabled, in the movie
            b.Skip(version == 1 ? 16 : 8);
            t.id = static_cast<uint32_t>(b.U(4));
            // Steps over the fields between the ID and the width, 60 bytes in version 0 and 64 in
            // version 1, where the duration is four bytes longer.
            b.Skip(4 + (version == 1 ? 8 : 4) + 8 + 8 + 36);
            // Width and height are 16.16 fixed point: 07 80 00 00 shifted right by 16 gives 1920.
            // A fraction would be dropped.
            t.width = static_cast<uint32_t>(b.U(4) >> 16);
            t.height = static_cast<uint32_t>(b.U(4) >> 16);
            b.ExpectEnd("tkhd");
        } else if (child.type == "edts") {
            ReadEdits(b, t);
        } else {
            ReadMedia(b, t);
        }
    }
    return t;
}

void ReadMovieHeader(Cursor mvhd, InspectedMovie& movie) {
    const uint64_t version = FullBoxVersion(mvhd, "mvhd", 1);
    mvhd.Skip(version == 1 ? 16 : 8);
    movie.timeScale = static_cast<uint32_t>(mvhd.U(4));
    movie.duration = mvhd.U(version == 1 ? 8 : 4);
    mvhd.Skip(4 + 2 + 10 + 36 + 24);  // rate, volume, reserved, matrix, pre_defined
    // Compared with the number of tracks already read: after two tracks the field must be at least
    // 3.
    if (mvhd.U(4) <= movie.tracks.size()) throw std::runtime_error("mvhd's next track ID is taken");
    mvhd.ExpectEnd("mvhd");
}

// The initial object descriptor: its ID and flags, five profile levels.
void ReadObjectDescriptor(Cursor iods, InspectedMovie& movie) {
    FullBoxVersion(iods, "iods", 0);
    // The payload is stored first and then parsed from the stored copy, so movie.iods must not
    // change while the cursors below are in use.
    movie.iods = iods.Bytes(iods.Left());
    Cursor all(movie.iods.data(), movie.iods.size());
    Cursor descriptor = Descriptor(all, 0x10, "MP4_IOD");
    all.ExpectEnd("iods");
    descriptor.Skip(2 + 5);
    descriptor.ExpectEnd("MP4_IOD");
}

void ReadFileType(Cursor ftyp) {
    ftyp.Skip(8);  // major brand, minor version
    if (ftyp.Left() % 4 != 0) throw std::runtime_error("ftyp's compatible brands are not whole");
}

void ReadMovie(Cursor root, InspectedMovie& movie) {
    std::vector<Box> children = Children(root);
    // The tracks first: the movie header's next track ID is checked against them.
    for (Box& child : children) {
        if (child.type == "trak") movie.tracks.push_back(ReadTrack(child.body));
    }
    bool hasHeader = false;
    for (Box& child : children) {
        if (child.type == "mvhd") {
            if (hasHeader) throw std::runtime_error("two mvhd in moov");
            ReadMovieHeader(child.body, movie);
            hasHeader = true;
        } else if (child.type == "iods") {
            // A non-empty payload serves as the sign that an iods was read. That holds because
            // ReadObjectDescriptor throws on an empty one.
            if (!movie.iods.empty()) throw std::runtime_error("two iods in moov");
            ReadObjectDescriptor(child.body, movie);
        } else if (child.type != "trak") {
            throw std::runtime_error("unexpected " + child.type + " in moov");
        }
    }
    if (!hasHeader) throw std::runtime_error("no mvhd box");
}
}  // namespace

// The moov box is kept aside and parsed after the loop, so it may stand before or after the media
// data. An ftyp is checked at once, and top-level boxes other than ftyp, moov, mdat and free are
// refused.
InspectedMovie InspectMp4(const std::string& path) {
    // Large media data is skipped, not read: only the boxes around it are loaded.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    InspectedMovie movie;
    std::vector<uint8_t> moov;
    for (;;) {
        // Taken before the header is read, so it is the offset of the box itself and not of its
        // contents.
        const auto offset = static_cast<uint64_t>(in.tellg());
        uint8_t header[16];
        // A failed read that got no byte is the regular end of the file; one to seven bytes are
        // the remains of a header.
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            if (in.gcount() != 0) throw std::runtime_error("stray bytes at the end of the file");
            break;
        }
        Cursor h(header, 8);
        uint64_t size = h.U(4);
        const std::string type = h.FourCc();
        uint32_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) throw std::runtime_error("cut header");
            size = Cursor(header + 8, 8).U(8);
            headerSize = 16;
        }
        // This keeps size - headerSize below from wrapping around.
        if (size < headerSize) throw std::runtime_error("bad top-level size of " + type);
        movie.topLevel.push_back(type);
        if (type == "mdat") {
            movie.mdatOffset = offset;
            movie.mdatSize = size;
            movie.mdatHeaderSize = headerSize;
        }
        if (type == "moov" || type == "ftyp") {
            if (type == "moov" && !moov.empty()) throw std::runtime_error("two moov boxes");
            std::vector<uint8_t> body(size - headerSize);
            if (!in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()))) {
                throw std::runtime_error(type + " cut short");
            }
            if (type == "ftyp")
                ReadFileType(Cursor(body.data(), body.size()));
            else
                moov = std::move(body);
        } else if (type != "mdat" && type != "free") {
            throw std::runtime_error("unexpected top-level " + type);
        } else {
            in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
            if (!in) throw std::runtime_error(type + " runs past the end of the file");
        }
    }
    if (moov.empty()) throw std::runtime_error("no moov box");
    ReadMovie(Cursor(moov.data(), moov.size()), movie);
    return movie;
}

// Combines three tables: the offset of each chunk, the runs that say how many samples a chunk
// holds, and the sample sizes. If the chunks hold fewer samples than there are sizes, the list is
// simply shorter.
std::vector<SampleLocation> LocateSamples(const InspectedTrack& track) {
    std::vector<SampleLocation> locations;
    for (size_t chunk = 0; chunk < track.chunkOffsets.size(); ++chunk) {
        uint32_t perChunk = 0;
        uint32_t entry = 0;
        for (const auto& [first, count, description] : track.sampleToChunk) {
            // Chunks are numbered from 1 in the table and from 0 here. An entry holds until the
            // next one starts, so the last match wins, given entries in ascending order: with (1,
            // 3, 1) and (4, 2, 1), chunks 1 to 3 hold three samples and chunk 4 onwards two.
            if (first <= chunk + 1) {
                perChunk = count;
                entry = description;
            }
        }
        uint64_t offset = track.chunkOffsets[chunk];
        for (uint32_t k = 0; k < perChunk; ++k) {
            if (locations.size() >= track.sampleSizes.size())
                throw std::runtime_error("more samples in chunks than sizes");
            // The number of samples placed so far is also the index of the next one, across
            // chunks. In a chunk at 1000, sizes 100, 200 and 50 put the samples at 1000, 1100 and
            // 1300.
            const uint32_t size = track.sampleSizes[locations.size()];
            locations.push_back({offset, size, entry});
            offset += size;
        }
    }
    return locations;
}

// index counts from 0 in chunk order. Each call works out the locations of the whole track again,
// so to read many samples it is cheaper to call LocateSamples once.
std::vector<uint8_t> ReadSample(const std::string& path, const InspectedTrack& track, size_t index) {
    const std::vector<SampleLocation> locations = LocateSamples(track);
    if (index >= locations.size()) throw std::runtime_error("no such sample");
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(locations[index].offset));
    std::vector<uint8_t> bytes(locations[index].size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that has failed stays failed, so this one check also covers a file that did not
    // open, besides a read that came up short.
    if (!in) throw std::runtime_error("sample outside the file");
    return bytes;
}

}  // namespace vardel::testing
