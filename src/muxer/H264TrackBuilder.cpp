#include "muxer/H264TrackBuilder.h"

#include <algorithm>
#include <utility>

#include "base/BigEndian.h"
#include "h264/RecoveryPoint.h"
#include "h264/SliceHeader.h"
#include "mp4/Mp4Writer.h"
#include "muxer/VideoTiming.h"

namespace vardel {
namespace {

constexpr uint32_t kTimeScale = 9000;
constexpr uint8_t kLengthSizeMinusOne = 3;
constexpr uint8_t kVisualProfileLevel = 1;
constexpr uint32_t kSliceTypeI = 2;
constexpr uint32_t kSliceTypeSI = 4;

// What a sample entry states of the SPS that starts it (`sps` of at least 4 bytes).
mp4::H264EntryConfig EntryFor(const SpsFields& format, const NalUnit& sps) {
    mp4::H264EntryConfig entry;
    entry.width = static_cast<uint16_t>(format.size.width);
    entry.height = static_cast<uint16_t>(format.size.height);
    entry.profile = sps.header[1];
    entry.profileCompatibility = sps.header[2];
    entry.level = sps.header[3];
    entry.chromaFormat = static_cast<uint8_t>(format.chromaFormatIdc);
    entry.bitDepthLumaMinus8 = static_cast<uint8_t>(format.bitDepthLumaMinus8);
    entry.bitDepthChromaMinus8 = static_cast<uint8_t>(format.bitDepthChromaMinus8);
    entry.pixelAspectH = format.sarWidth;
    entry.pixelAspectV = format.sarHeight;
    return entry;
}

}  // namespace

H264TrackBuilder::H264TrackBuilder(std::vector<std::string>& warnings, Diagnostic diagnostic)
    : m_warnings(warnings), m_diagnostic(std::move(diagnostic)) {}

H264TrackBuilder::~H264TrackBuilder() = default;

void H264TrackBuilder::WriteFrame(mp4::Mp4Writer& file, const uint8_t* frame, int32_t length) {
    if (!m_begun) {
        // The video track's frame rate may refine it when the track is created.
        file.SetTimeScale(kTimeScale);
        m_begun = true;
    }
    StoreFrame(file, frame, length);
}

uint32_t H264TrackBuilder::AddTrack(mp4::Mp4Writer& file, const SpsFields& format, const NalUnit& sps) {
    const VideoTiming timing = ChooseVideoTiming(m_frameRate, format).timing;
    m_sampleDuration = timing.sampleDuration;
    file.SetTimeScale(timing.timeScale);
    mp4::H264TrackConfig track;
    track.timeScale = timing.timeScale;
    track.sampleDuration = timing.sampleDuration;
    track.lengthSizeMinusOne = kLengthSizeMinusOne;
    track.firstEntry = EntryFor(format, sps);
    m_track = file.AddH264VideoTrack(track);
    if (m_track == 0) return 0;
    file.SetVideoProfileLevel(kVisualProfileLevel);
    // The writer refuses a parameter set only for a track it does not have; this one it has just made.
    static_cast<void>(file.AddH264SequenceParameterSet(m_track, sps.header, static_cast<uint16_t>(sps.size)));
    return m_track;
}

// Carries out what the frame's parameter sets do (VideoSampleRules), and gives each sample entry
// its first PPS. False when the track cannot be made.
bool H264TrackBuilder::TakeParameterSets(mp4::Mp4Writer& file, std::span<const VideoSampleRules::ParameterSet> sets) {
    using Step = VideoSampleRules::Step;
    for (const VideoSampleRules::ParameterSet& set : sets) {
        const NalUnit& unit = *set.unit;
        const auto size = static_cast<uint16_t>(unit.size);
        switch (set.step) {
            case Step::SpsRefused:
                m_counts.spsRefused++;
                break;
            case Step::StartsTrack:
                if (AddTrack(file, set.format, unit) == 0) {
                    m_rules.TrackRefused();
                    if (m_diagnostic) m_diagnostic("add video track failed.\n");
                    return false;
                }
                break;
            // The writer refuses an entry, or a parameter set for one, only on a track it does not
            // have, and this is the track it made.
            case Step::EarlierEntry:
                static_cast<void>(file.SelectH264SampleEntry(m_track, set.entry));
                m_ppsAdded = !file.Track(m_track)->videoEntries[set.entry - 1].pictureParameterSets.empty();
                break;
            case Step::NewEntry:
                static_cast<void>(file.AddH264SampleEntry(m_track, EntryFor(set.format, unit)));
                static_cast<void>(file.AddH264SequenceParameterSet(m_track, unit.header, size));
                m_ppsAdded = false;
                break;
            case Step::SameEntry:
            case Step::Ignored:
                break;
            case Step::Pps:
                // Refused only for a track the writer does not have (the next PPS would try again).
                if (!m_ppsAdded && m_track != 0) {
                    m_ppsAdded = file.AddH264PictureParameterSet(m_track, unit.header, size);
                }
                break;
        }
    }
    return true;
}

void H264TrackBuilder::StoreFrame(mp4::Mp4Writer& file, const uint8_t* frame, int32_t length) {
    bool idr = false;
    bool recoveryPoint = false;
    int32_t offset = 0;
    m_nals.clear();
    NalUnit nal;
    while (const int32_t advance = FindNalUnit(frame, length, offset, nal)) {
        m_nals.push_back(nal);
        if (nal.type == kNalIdrSlice) idr = true;
        if (nal.type == kNalSei && HoldsRecoveryPoint(nal)) recoveryPoint = true;
        offset += advance;
    }
    using Fate = VideoSampleRules::Fate;
    const VideoSampleRules::Decision decision = m_rules.Frame(m_nals, m_streamingFrame);
    if (decision.fate == Fate::LeftOutWithoutNalUnit) {
        m_counts.framesWithoutNalUnit++;
        return;
    }
    if (!TakeParameterSets(file, decision.parameterSets)) return;
    const std::optional<PictureOrder>& order = decision.order;

    // The sample is the frame with every start code replaced by the size of the unit behind it.
    // It is written as pieces (the frame's own bytes between the length fields), never copied.
    m_lengthFields.resize(m_nals.size());
    m_sampleParts.clear();
    const uint8_t* covered = frame;
    for (size_t i = 0; i < m_nals.size(); ++i) {
        const uint8_t* startCode = m_nals[i].startCode;
        if (startCode > covered) {  // bytes in front of the first start code stay as they are
            m_sampleParts.push_back({covered, static_cast<uint32_t>(startCode - covered)});
        }
        StoreBigEndian32(m_lengthFields[i].data(), static_cast<uint32_t>(m_nals[i].size));
        m_sampleParts.push_back({m_lengthFields[i].data(), 4});
        m_sampleParts.push_back({m_nals[i].header, static_cast<uint32_t>(m_nals[i].size)});
        covered = m_nals[i].header + m_nals[i].size;
    }
    if (covered < frame + length) {
        m_sampleParts.push_back({covered, static_cast<uint32_t>(frame + length - covered)});
    }
    // Where the sample ends and where the size of its last unit stands: a frame coming in pieces
    // goes on from there.
    if (m_streamingFrame) {
        m_sampleLength = 0;
        m_lastLengthField.reset();
        for (const mp4::SamplePart& part : m_sampleParts) {
            if (!m_lengthFields.empty() && part.data == m_lengthFields.back().data())
                m_lastLengthField = m_sampleLength;
            m_sampleLength += part.size;
        }
    }
    // Players seek to sync samples: IDR pictures, and I pictures with a recovery point in a
    // stream shown in decoding order (Finish).
    const bool mayStartDecoding = !idr && recoveryPoint && IsIntraPicture();

    if (decision.releasesHeldField) ReleaseHeldField(file);
    switch (decision.fate) {
        case Fate::SecondField:
            static_cast<void>(PairFields(file, *order, idr, mayStartDecoding));  // a failed write shows in the writer
            return;
        case Fate::FirstField:
            HoldField(*order, idr, mayStartDecoding);
            return;
        case Fate::LeftOutBeforeSps:
            m_counts.framesBeforeSps++;
            return;
        default:
            break;
    }
    if (!file.WriteSample(m_track, m_sampleParts.data(), m_sampleParts.size(), idr, m_framesKeptUntilFlushed)) return;
    // A frame coming in pieces counts in display order only once it is whole: one cut short is
    // taken back out of the track, and its offset must not outlive it.
    if (m_streamingFrame) {
        m_streamedOrder = order;
        m_streamedMayStartDecoding = mayStartDecoding;
    } else {
        NoteDisplayOrder(file, order, mayStartDecoding);
    }
    m_counts.framesWritten++;
}

bool H264TrackBuilder::IsIntraPicture() const {
    bool anySlice = false;
    for (const NalUnit& unit : m_nals) {
        if (unit.type != kNalSlice && unit.type != kNalIdrSlice) continue;
        anySlice = true;
        const std::optional<uint32_t> type = ReadSliceType(unit.header, unit.size);
        if (!type || (*type != kSliceTypeI && *type != kSliceTypeSI)) return false;
    }
    return anySlice;
}

void H264TrackBuilder::HoldField(const PictureOrder& order, bool idr, bool mayStartDecoding) {
    // Copied: the reader reuses the frame's memory before the second field comes.
    HeldField held{{}, order, idr, mayStartDecoding};
    for (const mp4::SamplePart& part : m_sampleParts)
        held.sample.insert(held.sample.end(), part.data, part.data + part.size);
    m_heldField = std::move(held);
}

void H264TrackBuilder::ReleaseHeldField(mp4::Mp4Writer& file) {
    if (!m_heldField) return;
    const HeldField held = std::move(*m_heldField);
    m_heldField.reset();
    // A field without its pair is a sample of its own.
    if (!file.WriteSample(m_track, held.sample.data(), static_cast<uint32_t>(held.sample.size()), held.idr)) return;
    NoteDisplayOrder(file, held.order, held.mayStartDecoding);
    m_counts.framesWritten++;
}

bool H264TrackBuilder::PairFields(mp4::Mp4Writer& file, const PictureOrder& second, bool idr, bool mayStartDecoding) {
    const HeldField first = std::move(*m_heldField);
    m_heldField.reset();
    m_sampleParts.insert(m_sampleParts.begin(),
                         mp4::SamplePart{first.sample.data(), static_cast<uint32_t>(first.sample.size())});
    // Copied now, as the first field's copy goes with this call.
    if (!file.WriteSample(m_track, m_sampleParts.data(), m_sampleParts.size(), first.idr || idr)) return false;
    // The frame is shown when its first field in display order is.
    PictureOrder frame = first.order;
    frame.count = std::min(first.order.count, second.count);
    frame.field = false;
    NoteDisplayOrder(file, frame, first.mayStartDecoding || mayStartDecoding);
    m_counts.framesWritten++;
    return true;
}

void H264TrackBuilder::BeginFrame(mp4::Mp4Writer& file, const uint8_t* head, int32_t headLength, int32_t heldBack) {
    // The head goes the way of a whole frame, but for its last bytes; whether it became a sample
    // shows in the count.
    const uint32_t written = m_counts.framesWritten;
    m_streamingFrame = true;
    WriteFrame(file, head, headLength - heldBack);
    m_streamingFrame = false;
    m_streamedFrameStored = m_counts.framesWritten > written;
    if (m_streamedFrameStored) {
        m_streamedFrame.Start(head + headLength - heldBack, static_cast<size_t>(heldBack), m_sampleLength,
                              m_lastLengthField);
    }
}

void H264TrackBuilder::ExtendStreamedFrame(mp4::Mp4Writer& file, std::span<const uint8_t> rewritten) {
    // The sample ends the file until the frame is whole, so each step is refused only by a file
    // that failed, which fails every later step as well and which the muxer reports.
    if (!rewritten.empty() &&
        !file.ExtendLastSample(m_track, rewritten.data(), static_cast<uint32_t>(rewritten.size()))) {
        return;
    }
    if (m_streamedFrame.SawIdrSinceStart() && !file.MarkLastSampleSync(m_track)) return;
    for (const NalLengthRewriter::Patch& patch : m_streamedPatches) {
        if (!file.PatchLastSample(m_track, patch.offset, patch.bytes.data(), 4)) return;
    }
}

void H264TrackBuilder::ContinueFrame(mp4::Mp4Writer& file, const uint8_t* piece, uint32_t length) {
    if (!m_streamedFrameStored) return;
    m_streamedPatches.clear();
    ExtendStreamedFrame(file, m_streamedFrame.Rewrite(piece, length, m_streamedPatches));
}

void H264TrackBuilder::EndFrame(mp4::Mp4Writer& file) {
    if (m_streamedFrameStored &&
        m_rules.WholeFrame(m_streamedFrame.SawUnitSinceStart()) == VideoSampleRules::Fate::LeftOutWithoutNalUnit) {
        AbandonFrame(file);
        m_counts.framesWithoutNalUnit++;
        return;
    }
    if (m_streamedFrameStored) {
        m_streamedPatches.clear();
        ExtendStreamedFrame(file, m_streamedFrame.Finish(m_streamedPatches));
        NoteDisplayOrder(file, m_streamedOrder, m_streamedMayStartDecoding);
    }
    m_streamedFrameStored = false;
}

void H264TrackBuilder::AbandonFrame(mp4::Mp4Writer& file) {
    if (m_streamedFrameStored && file.DropLastSample(m_track)) m_counts.framesWritten--;
    m_streamedFrameStored = false;
}

void H264TrackBuilder::StartAfterDamage(mp4::Mp4Writer& file) {
    // A field before the damage pairs with none after it.
    if (m_rules.ReleaseHeldField()) ReleaseHeldField(file);
    m_composition.ShowWaiting();
}

void H264TrackBuilder::NoteDisplayOrder(mp4::Mp4Writer& file, const std::optional<PictureOrder>& order,
                                        bool mayStartDecoding) {
    m_composition.Add(order);
    if (mayStartDecoding) m_recoveryPictures.push_back(static_cast<uint32_t>(file.Track(m_track)->sampleSizes.size()));
}

void H264TrackBuilder::ReportLeftOut() {
    if (m_counts.spsRefused > 0) {
        const uint32_t refused = m_counts.spsRefused;
        m_warnings.push_back(std::to_string(refused) +
                             (refused == 1 ? " damaged set of picture settings was not used (it holds what H.264 "
                                             "does not allow)"
                                           : " damaged sets of picture settings were not used (they hold what H.264 "
                                             "does not allow)"));
    }
    if (m_counts.framesWithoutNalUnit > 0) {
        const uint32_t empty = m_counts.framesWithoutNalUnit;
        m_warnings.push_back(std::to_string(empty) +
                             (empty == 1
                                  ? " video frame held no H.264 data (no start code in it) and was left out"
                                  : " video frames held no H.264 data (no start code in them) and were left out"));
    }
}

// Pictures coded out of display order get composition offsets that show them in it, and an edit
// that starts the presentation with the first picture shown, at time 0, in step with the sound.
void H264TrackBuilder::Finish(mp4::Mp4Writer& file, bool withSound) {
    if (m_rules.ReleaseHeldField()) ReleaseHeldField(file);
    ReportLeftOut();
    if (m_track == 0) return;
    // The frames before the first SPS were left out, the sound recorded with them was not: the
    // pictures start that much later, in step with it (without sound, nothing is out of step).
    // Refused only for a track the writer does not have.
    if (m_counts.framesBeforeSps > 0 && withSound) {
        static_cast<void>(file.SetTrackStartDelay(m_track, uint64_t{m_counts.framesBeforeSps} * m_sampleDuration));
    }
    const CompositionOrder::Offsets order = m_composition.Finish();
    if (order.frames.empty()) {
        // A decoder can start at an I picture with a recovery point as at an IDR picture, as long
        // as no picture after it is shown before it. Where pictures are reordered (open groups of
        // pictures with B-frames), a browser that seeks to one fails on the pictures after it, as
        // it does in ffmpeg's own MP4 files of such streams: there, IDR pictures alone are sync
        // samples. Refused only for a sample the writer does not hold.
        for (const uint32_t sample : m_recoveryPictures) static_cast<void>(file.MarkSampleSync(m_track, sample));
        return;
    }
    const uint64_t duration = m_sampleDuration;
    const uint32_t furthest = *std::max_element(order.frames.begin(), order.frames.end());
    if (furthest * duration > UINT32_MAX) return;  // beyond what the offsets can hold: decoding order
    std::vector<uint32_t> offsets;
    offsets.reserve(order.frames.size());
    for (uint32_t frames : order.frames) offsets.push_back(static_cast<uint32_t>(frames * duration));
    // The offsets count the samples stored, one each; should they not, the pictures keep their
    // decoding order, and so does the edit that would have removed the delay.
    if (!file.SetCompositionOffsets(m_track, std::move(offsets))) return;
    // Refused only for a track the writer does not have.
    static_cast<void>(file.SetTrackEdit(m_track, order.delayFrames * duration, order.frames.size() * duration));
}

}  // namespace vardel
