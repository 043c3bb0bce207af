#include "support/Mp4Inspector.h"

#include <fstream>
#include <stdexcept>
#include <tuple>

namespace vardel::testing {
namespace {

// A cursor over bytes in memory, big-endian, that refuses to read past its end.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t U(int bytes) {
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
    size_t Left() const { return m_size - m_pos; }
    const uint8_t* Here() const { return m_data + m_pos; }

private:
    void Need(size_t n) const {
        if (n > m_size - m_pos) throw std::runtime_error("box runs past its parent");
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

struct Box {
    std::string type;
    Cursor body;
};

std::vector<Box> Children(Cursor c) {
    std::vector<Box> boxes;
    while (c.Left() >= 8) {
        uint64_t size = c.U(4);
        const std::string type = c.FourCc();
        size_t header = 8;
        if (size == 1) {
            size = c.U(8);
            header = 16;
        }
        if (size < header || size - header > c.Left()) throw std::runtime_error("bad size of " + type);
        boxes.push_back({type, Cursor(c.Here(), size - header)});
        c.Skip(size - header);
    }
    if (c.Left() != 0) throw std::runtime_error("stray bytes after the last box");
    return boxes;
}

Cursor Find(Cursor parent, const std::string& type) {
    for (Box& b : Children(parent)) {
        if (b.type == type) return b.body;
    }
    throw std::runtime_error("no " + type + " box");
}

bool Has(Cursor parent, const std::string& type) {
    for (Box& b : Children(parent)) {
        if (b.type == type) return true;
    }
    return false;
}

uint32_t ReadDescriptorLength(Cursor& c) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<uint32_t>(c.U(1));
        length = length << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return length;
}

void ReadEsds(Cursor c, InspectedTrack& t) {
    c.Skip(4);
    if (c.U(1) != 0x03) throw std::runtime_error("esds without ES_Descriptor");
    ReadDescriptorLength(c);
    c.Skip(3);
    if (c.U(1) != 0x04) throw std::runtime_error("esds without DecoderConfigDescriptor");
    ReadDescriptorLength(c);
    t.objectType = static_cast<uint8_t>(c.U(1));
    c.Skip(4);  // stream type, buffer size
    t.maxBitrate = static_cast<uint32_t>(c.U(4));
    t.averageBitrate = static_cast<uint32_t>(c.U(4));
    if (c.U(1) == 0x05) t.decoderSpecificInfo = c.Bytes(ReadDescriptorLength(c));
}

InspectedVideoEntry ReadAvc1(Cursor c) {
    InspectedVideoEntry e;
    c.Skip(24);
    e.width = static_cast<uint16_t>(c.U(2));
    e.height = static_cast<uint16_t>(c.U(2));
    c.Skip(50);
    Cursor avcc = Find(c, "avcC");
    avcc.Skip(1);
    e.avcProfile = avcc.Bytes(3);
    e.lengthSizeMinusOne = static_cast<uint8_t>(avcc.U(1) & 3);
    const uint64_t spsCount = avcc.U(1) & 0x1F;
    for (uint64_t i = 0; i < spsCount; ++i) e.sps.push_back(avcc.Bytes(avcc.U(2)));
    const uint64_t ppsCount = avcc.U(1);
    for (uint64_t i = 0; i < ppsCount; ++i) e.pps.push_back(avcc.Bytes(avcc.U(2)));
    e.avcExtension = avcc.Bytes(avcc.Left());
    e.hasPasp = Has(c, "pasp");
    if (e.hasPasp) {
        Cursor pasp = Find(c, "pasp");
        e.paspH = static_cast<uint32_t>(pasp.U(4));
        e.paspV = static_cast<uint32_t>(pasp.U(4));
    }
    return e;
}

void ReadSampleEntry(Cursor stsd, InspectedTrack& t) {
    stsd.Skip(4);  // version, flags
    const uint64_t count = stsd.U(4);
    std::vector<Box> entries = Children(stsd);
    if (entries.empty() || entries.size() != count) throw std::runtime_error("stsd counts its entries wrong");
    t.sampleEntry = entries[0].type;
    for (Box& entry : entries) {
        if (entry.type != t.sampleEntry) throw std::runtime_error("sample entries of different kinds");
        if (entry.type == "avc1") t.videoEntries.push_back(ReadAvc1(entry.body));
    }
    if (t.sampleEntry == "avc1") {
        const InspectedVideoEntry& first = t.videoEntries[0];
        t.entryWidth = first.width;
        t.entryHeight = first.height;
        t.sps = first.sps;
        t.pps = first.pps;
        t.avcProfile = first.avcProfile;
        t.lengthSizeMinusOne = first.lengthSizeMinusOne;
    } else if (t.sampleEntry == "mp4a") {
        if (entries.size() != 1) throw std::runtime_error("expected one audio sample entry");
        Cursor c = entries[0].body;
        c.Skip(28);
        ReadEsds(Find(c, "esds"), t);
    }
}

void ReadSampleTables(Cursor stbl, InspectedTrack& t) {
    ReadSampleEntry(Find(stbl, "stsd"), t);
    Cursor stts = Find(stbl, "stts");
    stts.Skip(4);
    for (uint64_t n = stts.U(4); n > 0; --n) {
        const auto count = static_cast<uint32_t>(stts.U(4));
        t.timeToSample.emplace_back(count, static_cast<uint32_t>(stts.U(4)));
    }
    t.hasCompositionOffsets = Has(stbl, "ctts");
    if (t.hasCompositionOffsets) {
        Cursor ctts = Find(stbl, "ctts");
        const uint64_t version = ctts.U(1);
        ctts.Skip(3);
        for (uint64_t n = ctts.U(4); n > 0; --n) {
            const auto count = static_cast<uint32_t>(ctts.U(4));
            const auto raw = static_cast<uint32_t>(ctts.U(4));
            // Version 1 offsets are signed.
            t.compositionOffsets.emplace_back(count, version == 1 ? int64_t{static_cast<int32_t>(raw)} : int64_t{raw});
        }
    }
    t.hasSyncTable = Has(stbl, "stss");
    if (t.hasSyncTable) {
        Cursor stss = Find(stbl, "stss");
        stss.Skip(4);
        for (uint64_t n = stss.U(4); n > 0; --n) t.syncSamples.push_back(static_cast<uint32_t>(stss.U(4)));
    }
    Cursor stsz = Find(stbl, "stsz");
    stsz.Skip(4);
    const auto fixed = static_cast<uint32_t>(stsz.U(4));
    for (uint64_t n = stsz.U(4); n > 0; --n) {
        t.sampleSizes.push_back(fixed != 0 ? fixed : static_cast<uint32_t>(stsz.U(4)));
    }
    Cursor stsc = Find(stbl, "stsc");
    stsc.Skip(4);
    for (uint64_t n = stsc.U(4); n > 0; --n) {
        const auto first = static_cast<uint32_t>(stsc.U(4));
        const auto perChunk = static_cast<uint32_t>(stsc.U(4));
        t.sampleToChunk.emplace_back(first, perChunk, static_cast<uint32_t>(stsc.U(4)));
    }
    const bool wide = Has(stbl, "co64");
    t.chunkOffsetBox = wide ? "co64" : "stco";
    Cursor offsets = Find(stbl, t.chunkOffsetBox);
    offsets.Skip(4);
    for (uint64_t n = offsets.U(4); n > 0; --n) t.chunkOffsets.push_back(offsets.U(wide ? 8 : 4));
}

InspectedTrack ReadTrack(Cursor trak) {
    InspectedTrack t;
    Cursor tkhd = Find(trak, "tkhd");
    const uint64_t version = tkhd.U(1);
    tkhd.Skip(3 + (version == 1 ? 16 : 8));
    t.id = static_cast<uint32_t>(tkhd.U(4));
    tkhd.Skip(4 + (version == 1 ? 8 : 4) + 8 + 8 + 36);
    t.width = static_cast<uint32_t>(tkhd.U(4) >> 16);
    t.height = static_cast<uint32_t>(tkhd.U(4) >> 16);
    if (Has(trak, "edts")) {
        Cursor elst = Find(Find(trak, "edts"), "elst");
        const uint64_t elstVersion = elst.U(1);
        elst.Skip(3);
        if (elst.U(4) != 1) throw std::runtime_error("expected one edit");
        t.hasEdit = true;
        t.editSegmentDuration = elst.U(elstVersion == 1 ? 8 : 4);
        t.editMediaTime = static_cast<int64_t>(elst.U(elstVersion == 1 ? 8 : 4));
    }
    Cursor mdia = Find(trak, "mdia");
    Cursor mdhd = Find(mdia, "mdhd");
    const uint64_t mdhdVersion = mdhd.U(1);
    mdhd.Skip(3 + (mdhdVersion == 1 ? 16 : 8));
    t.timeScale = static_cast<uint32_t>(mdhd.U(4));
    t.mediaDuration = mdhd.U(mdhdVersion == 1 ? 8 : 4);
    Cursor hdlr = Find(mdia, "hdlr");
    hdlr.Skip(8);
    t.handler = hdlr.FourCc();
    ReadSampleTables(Find(Find(mdia, "minf"), "stbl"), t);
    return t;
}

}  // namespace

InspectedMovie InspectMp4(const std::string& path) {
    // Large media data is skipped, not read: only the boxes around it are loaded.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    InspectedMovie movie;
    std::vector<uint8_t> moov;
    for (;;) {
        const auto offset = static_cast<uint64_t>(in.tellg());
        uint8_t header[16];
        if (!in.read(reinterpret_cast<char*>(header), 8)) break;
        Cursor h(header, 8);
        uint64_t size = h.U(4);
        const std::string type = h.FourCc();
        uint32_t headerSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) throw std::runtime_error("cut header");
            size = Cursor(header + 8, 8).U(8);
            headerSize = 16;
        }
        if (size < headerSize) throw std::runtime_error("bad top-level size of " + type);
        movie.topLevel.push_back(type);
        if (type == "mdat") {
            movie.mdatOffset = offset;
            movie.mdatSize = size;
            movie.mdatHeaderSize = headerSize;
        }
        if (type == "moov") {
            moov.resize(size - headerSize);
            if (!in.read(reinterpret_cast<char*>(moov.data()), static_cast<std::streamsize>(moov.size()))) {
                throw std::runtime_error("moov cut short");
            }
        } else {
            in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
            if (!in) throw std::runtime_error(type + " runs past the end of the file");
        }
    }
    Cursor root(moov.data(), moov.size());
    Cursor mvhd = Find(root, "mvhd");
    const uint64_t version = mvhd.U(1);
    mvhd.Skip(3 + (version == 1 ? 16 : 8));
    movie.timeScale = static_cast<uint32_t>(mvhd.U(4));
    movie.duration = mvhd.U(version == 1 ? 8 : 4);
    if (Has(root, "iods")) {
        Cursor iods = Find(root, "iods");
        iods.Skip(4);
        movie.iods = iods.Bytes(iods.Left());
    }
    for (Box& b : Children(root)) {
        if (b.type == "trak") movie.tracks.push_back(ReadTrack(b.body));
    }
    return movie;
}

std::vector<SampleLocation> LocateSamples(const InspectedTrack& track) {
    std::vector<SampleLocation> locations;
    for (size_t chunk = 0; chunk < track.chunkOffsets.size(); ++chunk) {
        uint32_t perChunk = 0;
        uint32_t entry = 0;
        for (const auto& [first, count, description] : track.sampleToChunk) {
            if (first <= chunk + 1) {
                perChunk = count;
                entry = description;
            }
        }
        uint64_t offset = track.chunkOffsets[chunk];
        for (uint32_t k = 0; k < perChunk; ++k) {
            if (locations.size() >= track.sampleSizes.size()) throw std::runtime_error("more samples in chunks than sizes");
            const uint32_t size = track.sampleSizes[locations.size()];
            locations.push_back({offset, size, entry});
            offset += size;
        }
    }
    return locations;
}

std::vector<uint8_t> ReadSample(const std::string& path, const InspectedTrack& track, size_t index) {
    const std::vector<SampleLocation> locations = LocateSamples(track);
    if (index >= locations.size()) throw std::runtime_error("no such sample");
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(locations[index].offset));
    std::vector<uint8_t> bytes(locations[index].size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) throw std::runtime_error("sample outside the file");
    return bytes;
}

}  // namespace vardel::testing
