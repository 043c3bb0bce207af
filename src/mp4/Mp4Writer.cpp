/*
 * Writes an MP4 file by sending samples to disk as they arrive while per-track tables in memory
 * record their place, then serialising those tables as the index. Create comes first, then tracks,
 * then samples; Finish completes the file, and Close also puts it in place. m_lastTrackWritten
 * names the track whose sample ends the file, which decides when a new chunk starts and whether
 * the last sample can still be changed. The index normally follows the media data; with the
 * faststart option the media data is copied into a second file behind it.
 */
#include "mp4/Mp4Writer.h"

#include <algorithm>
#include <limits>

#include "base/ResultForms.h"
#include "mp4/BoxBuilder.h"

namespace vardel::mp4 {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

std::vector<uint8_t> FileTypeBox() {
    BoxBuilder b;
    {
        // The inner scope ends the box before Data() is read below.
        const Box ftyp(b, "ftyp");
        b.FourCc("isom");
        b.U32(0x200);
        for (const char* brand : {"isom", "iso2", "avc1", "mp41"}) b.FourCc(brand);
    }
    return b.Data();
}

// The header of a media data box that holds `dataSize` bytes: the 64-bit form only when the
// 32-bit size cannot hold it.
std::vector<uint8_t> MediaDataHeader(uint64_t dataSize) {
    BoxBuilder b;
    // The size field counts its own 8-byte header. With 4294967287 bytes of data the sum is
    // exactly 4294967295 and still fits; one byte more takes the long form.
    if (dataSize + 8 <= kMax32) {
        b.U32(static_cast<uint32_t>(dataSize + 8));
        b.FourCc("mdat");
    } else {
        // A 32-bit size of 1 tells readers that the real size follows the type as 64 bits, so this
        // header is 16 bytes long.
        b.U32(1);
        b.FourCc("mdat");
        b.U64(dataSize + 16);
    }
    return b.Data();
}

// Adds the entry to the track and makes it the current one; returns its 1-based index.
uint32_t StartVideoEntry(Mp4Track& track, const H264EntryConfig& config) {
    // The parameter set lists start empty; the AddH264...ParameterSet calls fill them while this
    // entry is current.
    track.videoEntries.push_back(VideoSampleEntry{config, {}, {}});
    track.currentVideoEntry = static_cast<uint32_t>(track.videoEntries.size());
    return track.currentVideoEntry;
}

}  // namespace

bool Mp4Writer::Create(const std::string& path, const WriterOptions& options) {
    m_path = path;
    m_options = options;
    m_movie = MovieInfo{};
    m_tracks.clear();
    // Track ids start at 1, so 0 matches no track and the first sample has to open a chunk.
    m_lastTrackWritten = 0;
    m_failure = Status();
    if (!m_file.Create(path)) return false;
    const std::vector<uint8_t> ftyp = FileTypeBox();
    // An 8-byte free box, then an mdat header with a 32-bit size: when the media data passes
    // 4 GiB the two become one mdat header with a 64-bit size, without moving any sample.
    BoxBuilder placeholder;
    placeholder.U32(8);
    placeholder.FourCc("free");
    placeholder.U32(0);
    placeholder.FourCc("mdat");
    if (!m_file.Write(ftyp.data(), ftyp.size()) || !m_file.Write(placeholder.Data().data(), placeholder.Size())) {
        return false;
    }
    // Everything from here to the end of the file counts as media data until the index is
    // appended. The final header is written backwards from this position.
    m_mediaDataStart = m_file.Size();
    return true;
}

// An id is the track's position in m_tracks plus one, so the lookup is a range check and an index.
// The pointer holds until another track is added, as that may move the vector's elements.
Mp4Track* Mp4Writer::FindTrack(uint32_t trackId) {
    if (trackId == 0 || trackId > m_tracks.size()) return nullptr;
    return &m_tracks[trackId - 1];
}

const Mp4Track* Mp4Writer::Track(uint32_t trackId) const {
    if (trackId == 0 || trackId > m_tracks.size()) return nullptr;
    return &m_tracks[trackId - 1];
}

Mp4Track& Mp4Writer::NewTrack(TrackKind kind, uint32_t timeScale, uint64_t sampleDuration) {
    Mp4Track& track = m_tracks.emplace_back();
    track.id = static_cast<uint32_t>(m_tracks.size());
    track.kind = kind;
    track.timeScale = timeScale;
    track.sampleDuration = static_cast<uint32_t>(sampleDuration);
    return track;
}

uint32_t Mp4Writer::AddH264VideoTrack(const H264TrackConfig& config) {
    if (!IsOpen()) return kNoTrack;
    Mp4Track& track = NewTrack(TrackKind::Video, config.timeScale, config.sampleDuration);
    // The avcC record has two bits for this value, so anything above them is cut off.
    track.lengthSizeMinusOne = config.lengthSizeMinusOne & 3;
    StartVideoEntry(track, config.firstEntry);
    return track.id;
}

uint32_t Mp4Writer::AddH264SampleEntry(uint32_t trackId, const H264EntryConfig& entry) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || track->kind != TrackKind::Video) return 0;
    return StartVideoEntry(*track, entry);
}

// Switches back to an entry added earlier. Samples written from now on refer to it, and parameter
// sets added from now on go to it; samples already written keep theirs through their chunk.
bool Mp4Writer::SelectH264SampleEntry(uint32_t trackId, uint32_t entry) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || entry == 0 || entry > track->videoEntries.size()) return false;
    track->currentVideoEntry = entry;
    return true;
}

uint32_t Mp4Writer::AddAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType) {
    if (!IsOpen()) return kNoTrack;
    Mp4Track& track = NewTrack(TrackKind::Audio, timeScale, sampleDuration);
    track.audioType = audioType;
    return track.id;
}

VideoSampleEntry* Mp4Writer::CurrentVideoEntry(uint32_t trackId) {
    Mp4Track* track = FindTrack(trackId);
    // Audio tracks keep the index at 0, so the parameter set calls fail on them here.
    if (track == nullptr || track->currentVideoEntry == 0) return nullptr;
    return &track->videoEntries[track->currentVideoEntry - 1];
}

bool Mp4Writer::AddH264SequenceParameterSet(uint32_t trackId, const uint8_t* nal, uint16_t size) {
    VideoSampleEntry* entry = CurrentVideoEntry(trackId);
    if (entry == nullptr || nal == nullptr) return false;
    entry->sequenceParameterSets.emplace_back(nal, nal + size);
    return true;
}

bool Mp4Writer::AddH264PictureParameterSet(uint32_t trackId, const uint8_t* nal, uint16_t size) {
    VideoSampleEntry* entry = CurrentVideoEntry(trackId);
    if (entry == nullptr || nal == nullptr) return false;
    entry->pictureParameterSets.emplace_back(nal, nal + size);
    return true;
}

// The table needs one offset per sample already written, so this belongs after the track's last
// sample. A table of another length is refused and the old one stays.
bool Mp4Writer::SetCompositionOffsets(uint32_t trackId, std::vector<uint32_t> offsets) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || offsets.size() != track->sampleSizes.size()) return false;
    track->compositionOffsets = std::move(offsets);
    return true;
}

bool Mp4Writer::SetTrackESConfiguration(uint32_t trackId, const uint8_t* config, uint32_t size) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || track->kind != TrackKind::Audio || config == nullptr) return false;
    track->decoderConfig.assign(config, config + size);
    return true;
}

// Both values are in the track's time scale. A second call replaces the first edit; the index
// holds one media edit per track, after the empty one that a start delay adds.
bool Mp4Writer::SetTrackEdit(uint32_t trackId, uint64_t mediaTime, uint64_t mediaDuration) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr) return false;
    track->hasEdit = true;
    track->editMediaTime = mediaTime;
    track->editMediaDuration = mediaDuration;
    return true;
}

bool Mp4Writer::SetTrackStartDelay(uint32_t trackId, uint64_t delay) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr) return false;
    track->startDelay = delay;
    return true;
}

// Writes the parts one after the other as a single sample, then enters it in the track's tables.
// The parts are checked and summed before the first byte goes out, so a null part or a total above
// 32 bits leaves file and tables untouched.
bool Mp4Writer::WriteSample(uint32_t trackId, const SamplePart* parts, size_t count, bool isSync, bool referenced) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || !IsOpen() || m_file.Failed()) return false;
    uint64_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        if (parts[i].data == nullptr && parts[i].size > 0) return false;
        size += parts[i].size;
    }
    if (size > UINT32_MAX) return false;
    // A chunk's samples share one sample entry: a new entry starts a new chunk.
    const uint32_t entry = std::max(1u, track->currentVideoEntry);
    // A chunk must be contiguous, so a sample of another track in between ends it. Two video
    // samples, one audio sample and one more video sample give video chunks of 2 and 1 samples and
    // an audio chunk of 1.
    if (track->chunks.empty() || m_lastTrackWritten != trackId || track->chunks.back().sampleEntry != entry) {
        track->chunks.push_back(Chunk{m_file.Size(), 0, entry});
    }
    for (size_t i = 0; i < count; ++i) {
        const bool ok = referenced ? m_file.WriteReferenced(parts[i].data, parts[i].size)
                                   : m_file.Write(parts[i].data, parts[i].size);
        if (!ok) return false;
    }
    track->chunks.back().sampleCount++;
    track->sampleSizes.push_back(static_cast<uint32_t>(size));
    track->mediaBytes += size;
    // The size was pushed just above, so the table's length is this sample's 1-based number.
    if (isSync) track->syncSampleNumbers.push_back(static_cast<uint32_t>(track->sampleSizes.size()));
    m_lastTrackWritten = trackId;
    return true;
}

// Returns the track if its last sample is also the last data in the file, else null. The calls
// that grow, patch, mark or drop the last sample depend on this, since they work at the file's
// end.
Mp4Track* Mp4Writer::TrackEndingTheFile(uint32_t trackId) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || track->sampleSizes.empty() || m_lastTrackWritten != trackId || m_file.Failed()) {
        return nullptr;
    }
    return track;
}

bool Mp4Writer::ExtendLastSample(uint32_t trackId, const uint8_t* data, uint32_t size) {
    Mp4Track* track = TrackEndingTheFile(trackId);
    if (track == nullptr || uint64_t{track->sampleSizes.back()} + size > UINT32_MAX) return false;
    if (!m_file.Write(data, size)) return false;
    // The new bytes directly follow the sample, so its chunk needs no change beyond the larger
    // sample size.
    track->sampleSizes.back() += size;
    track->mediaBytes += size;
    return true;
}

bool Mp4Writer::PatchLastSample(uint32_t trackId, uint64_t offset, const uint8_t* data, uint32_t size) {
    const Mp4Track* track = TrackEndingTheFile(trackId);
    if (track == nullptr || offset + size > track->sampleSizes.back()) return false;
    // The sample's start is found by counting back from the end: in a file of 1000 bytes with a
    // last sample of 200, offset 4 is written at 804.
    return m_file.WriteAt(m_file.Size() - track->sampleSizes.back() + offset, data, size);
}

bool Mp4Writer::MarkLastSampleSync(uint32_t trackId) {
    Mp4Track* track = TrackEndingTheFile(trackId);
    if (track == nullptr) return false;
    const auto number = static_cast<uint32_t>(track->sampleSizes.size());
    if (track->syncSampleNumbers.empty() || track->syncSampleNumbers.back() != number) {
        track->syncSampleNumbers.push_back(number);
    }
    return true;
}

bool Mp4Writer::MarkSampleSync(uint32_t trackId, uint32_t number) {
    Mp4Track* track = FindTrack(trackId);
    if (track == nullptr || number == 0 || number > track->sampleSizes.size()) return false;
    std::vector<uint32_t>& sync = track->syncSampleNumbers;
    // The list stays ascending and free of duplicates. Marking 15 in {1, 30} finds 30 and inserts
    // before it, giving {1, 15, 30}; marking 30 again changes nothing.
    const auto at = std::lower_bound(sync.begin(), sync.end(), number);
    if (at == sync.end() || *at != number) sync.insert(at, number);
    return true;
}

bool Mp4Writer::DropLastSample(uint32_t trackId) {
    Mp4Track* track = TrackEndingTheFile(trackId);
    if (track == nullptr) return false;
    const uint32_t size = track->sampleSizes.back();
    // The file is cut before the tables change, so a failed cut leaves them describing the sample
    // that is still there.
    if (!m_file.Truncate(m_file.Size() - size)) return false;
    const auto number = static_cast<uint32_t>(track->sampleSizes.size());
    if (!track->syncSampleNumbers.empty() && track->syncSampleNumbers.back() == number) {
        track->syncSampleNumbers.pop_back();
    }
    track->sampleSizes.pop_back();
    track->mediaBytes -= size;
    // While the chunk still has samples, the one before now ends the file and can be dropped or
    // changed in turn. An emptied chunk has to go, because the track's previous chunk may lie
    // further back, behind another track's data.
    if (--track->chunks.back().sampleCount == 0) {
        track->chunks.pop_back();
        m_lastTrackWritten = 0;  // the next sample of any track starts a chunk
    }
    return true;
}

bool Mp4Writer::FinishMediaDataHeader() {
    const uint64_t dataSize = m_file.Size() - m_mediaDataStart;
    const std::vector<uint8_t> header = MediaDataHeader(dataSize);
    // The 8-byte form replaces the placeholder mdat header; the 16-byte form also covers the
    // free box in front of it.
    return m_file.WriteAt(m_mediaDataStart - header.size(), header.data(), header.size());
}

bool Mp4Writer::WriteWithIndexFirst() {
    const uint64_t dataSize = m_file.Size() - m_mediaDataStart;
    const std::vector<uint8_t> ftyp = FileTypeBox();
    const std::vector<uint8_t> mdatHeader = MediaDataHeader(dataSize);
    // The index's size depends on the shift (32- or 64-bit chunk offsets) and the shift on the
    // index's size; two rounds settle it, a third is a safety margin.
    std::vector<uint8_t> moov = BuildMoov(m_movie, m_tracks, 0);
    for (int round = 0; round < 3; ++round) {
        // Example: a 32-byte ftyp, a 1000-byte index and an 8-byte mdat header put the media data
        // at 1040. It was first written at 48, so each chunk offset grows by 992.
        const uint64_t newStart = ftyp.size() + moov.size() + mdatHeader.size();
        const auto shift = static_cast<int64_t>(newStart) - static_cast<int64_t>(m_mediaDataStart);
        std::vector<uint8_t> next = BuildMoov(m_movie, m_tracks, shift);
        // The shift was computed from the size of the previous index; if the new one is equally
        // long, its offsets are right.
        const bool settled = next.size() == moov.size();
        moov = std::move(next);
        if (settled) break;
    }
    files::AtomicOutputFile arranged;
    if (!arranged.Create(m_path)) {
        m_failure = arranged.Failure();
        m_file.Discard();
        return false;
    }
    // A file not committed is removed when `arranged` goes.
    const bool ok = arranged.Write(ftyp.data(), ftyp.size()) && arranged.Write(moov.data(), moov.size()) &&
                    arranged.Write(mdatHeader.data(), mdatHeader.size()) &&
                    arranged.AppendFrom(m_file, m_mediaDataStart, dataSize) && arranged.Finish();
    if (!ok) m_failure = arranged.Failure();
    // The first file is the source of the copy, so it can't be discarded earlier. On success the
    // arranged file takes its place in m_file, where Close expects the finished output.
    m_file.Discard();
    if (ok) m_file = std::move(arranged);
    return ok;
}

bool Mp4Writer::Close() { return Finish() && m_file.PutInPlace(m_options.stop); }

bool Mp4Writer::Finish() {
    if (!IsOpen()) return false;
    if (m_file.Failed()) {
        m_file.Discard();
        return false;
    }
    if (m_options.stop.stop_requested()) {
        // Stopping is not an error of the file itself, so the reason is recorded here.
        m_failure = Status(StatusCode::Stopped, "stopped before the file was put in place");
        m_file.Discard();
        return false;
    }
    if (m_options.faststart) return WriteWithIndexFirst();
    const std::vector<uint8_t> moov = BuildMoov(m_movie, m_tracks, 0);
    // The header must be completed before the index is appended: its size is measured up to the
    // end of the file and would otherwise include the index. The samples stay where they were
    // written, hence the shift of 0 above.
    if (!FinishMediaDataHeader() || !m_file.Write(moov.data(), moov.size())) {
        m_file.Discard();
        return false;
    }
    return m_file.Finish();
}

void Mp4Writer::Abandon() { m_file.Discard(); }

}  // namespace vardel::mp4
