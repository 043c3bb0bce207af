#include "preview/RecordingThumbnail.h"

#include <vector>

#include "h264/NalUnit.h"
#include "h264/SequenceParameterSet.h"
#include "preview/H264PictureDecoder.h"
#include "record/RecordFormat.h"
#include "record/RecordWalk.h"

namespace vardel {
namespace {

// The largest picture a thumbnail is made of: DCI 4K and the 12-megapixel cameras, with room to
// spare. The decoder holds up to some 30 pictures before it gives the first one out, so a
// parameter set that claims a larger picture (16384 x 16384 is allowed by the syntax) could make
// a thumbnail take gigabytes.
constexpr int64_t kMaxPixels = int64_t{4096} * 3072;
// How far a recording is read for its first picture: a recording of garbage, or of video the
// decoder cannot make sense of, costs a fraction of a second instead of a full read.
constexpr int kMaxFramesWithoutPicture = 600;
// The same in pictures decoded, for frames whose parameter sets give their size: 600 frames of
// 1080p, some 100 of the largest picture accepted.
constexpr int64_t kMaxPixelsWithoutPicture = int64_t{600} * 1920 * 1088;
constexpr uint64_t kMaxBytesWithoutPicture = uint64_t{64} << 20;
// A frame larger than this is no camera's: it is passed over, not gathered.
constexpr size_t kMaxFrameBytes = size_t{16} << 20;

Thumbnail Failed(ThumbnailOutcome outcome, std::string reason) {
    Thumbnail thumbnail;
    thumbnail.outcome = outcome;
    thumbnail.reason = std::move(reason);
    return thumbnail;
}

// The parameter sets of a frame: whether every picture size they give is one thumbnails are made
// of. A frame with a refused one is not decoded, nor is any after it until one that is accepted
// comes (the decoder would otherwise apply the pictures' slices to the older parameter set).
enum class FrameSizes { Accepted, Refused, NoneGiven };

FrameSizes SizesOf(const std::vector<NalUnit>& units, int64_t& pixels, std::string& refusal) {
    FrameSizes result = FrameSizes::NoneGiven;
    for (const NalUnit& unit : units) {
        if (unit.type != kNalSps) continue;
        const std::optional<SpsFields> sps = ParseSequenceParameterSet(unit.header, unit.size);
        if (!sps) {
            refusal = "its picture settings cannot be read";
            return FrameSizes::Refused;
        }
        if (int64_t{sps->size.width} * sps->size.height > kMaxPixels) {
            refusal = "its pictures (" + std::to_string(sps->size.width) + " x " + std::to_string(sps->size.height) +
                      ") are larger than thumbnails are made of";
            return FrameSizes::Refused;
        }
        pixels = int64_t{sps->size.width} * sps->size.height;
        result = FrameSizes::Accepted;
    }
    return result;
}

// Takes the records from the walk until the decoder gives out a picture, or the bounds above are
// reached.
class ThumbnailReader : public RecordConsumer {
public:
    ThumbnailReader(std::stop_token stop, int boxWidth, int boxHeight)
        : m_stop(std::move(stop)),
          m_forwardStop(m_stop, [this] { m_giveUp.request_stop(); }),
          m_boxWidth(boxWidth),
          m_boxHeight(boxHeight),
          m_decoder(kMaxPixels) {}

    Thumbnail Read(const PlannedRecording& recording);

    Go Video(const WalkedRecord& record) override;
    Go Piece(const uint8_t* bytes, uint32_t length, bool last) override;
    Go Handled() override;
    void End(WalkEnd end) override;

private:
    // Decodes the frame gathered; Stop once that gave the outcome.
    Go TakeFrame();
    // The outcome once a record or the end of them was read; nothing while reading goes on.
    std::optional<Thumbnail> Decoded(H264PictureDecoder::DecodeOutcome result);
    Thumbnail Ended(WalkEnd end);
    Thumbnail NoPicture();
    Go Outcome(Thumbnail thumbnail) {
        m_outcome = std::move(thumbnail);
        return Go::Stop;
    }

    std::stop_token m_stop;
    // Ends the reader's waits and looks for records either when the caller asks or when the
    // recording was read as far as a thumbnail reads.
    std::stop_source m_giveUp;
    std::stop_callback<std::function<void()>> m_forwardStop;
    int m_boxWidth;
    int m_boxHeight;
    RecordingReader m_reader;
    H264PictureDecoder m_decoder;
    std::vector<uint8_t> m_frame;
    std::vector<NalUnit> m_units;  // of m_frame
    int m_framesFed = 0;
    int64_t m_picturePixels = 0;  // of the pictures of the last parameter set seen
    int64_t m_pixelsFed = 0;
    bool m_sizeRefused = false;
    std::string m_refusal;  // why frames were passed over, for a recording that shows nothing
    std::optional<Thumbnail> m_outcome;
};

Thumbnail ThumbnailReader::Read(const PlannedRecording& recording) {
    if (m_stop.stop_requested()) return Failed(ThumbnailOutcome::Stopped, "");
    if (const Status opened = m_decoder.Open(); !opened.Ok()) {
        return Failed(ThumbnailOutcome::NoDecoder, opened.Message());
    }
    // As in the conversion: a folder's entry that is a pipe or a device is never opened.
    m_reader.RequireRegularFiles(recording.listed);
    m_reader.SetStop(m_giveUp.get_token());
    m_reader.SetScanProgress([this](uint64_t offset) {
        if (offset > kMaxBytesWithoutPicture) m_giveUp.request_stop();
    });
    if (!m_reader.Open(recording.path)) {
        return Failed(ThumbnailOutcome::Unreadable, m_reader.Failure().Prefixed("cannot open").Message());
    }
    WalkRecords(m_reader, *this, WalkSettings{m_giveUp.get_token()});
    return std::move(*m_outcome);
}

Go ThumbnailReader::Video(const WalkedRecord& record) {
    const RecordMedia& media = record.media;
    if (media.length > kMaxFrameBytes) {
        m_refusal = "its frames are larger than thumbnails are made of";
        return Go::PassOver;
    }
    m_frame.assign(media.bytes, media.bytes + media.pieceLength);
    return record.whole ? TakeFrame() : Go::On;
}

Go ThumbnailReader::Piece(const uint8_t* bytes, uint32_t length, bool last) {
    m_frame.insert(m_frame.end(), bytes, bytes + length);
    return last ? TakeFrame() : Go::On;
}

Go ThumbnailReader::TakeFrame() {
    std::string refusal;
    FindNalUnits(m_frame.data(), static_cast<int32_t>(m_frame.size()), m_units);
    switch (SizesOf(m_units, m_picturePixels, refusal)) {
        case FrameSizes::Refused:
            m_sizeRefused = true, m_refusal = std::move(refusal);
            break;
        case FrameSizes::Accepted:
            m_sizeRefused = false;
            break;
        case FrameSizes::NoneGiven:
            break;
    }
    if (m_sizeRefused) return Go::On;
    ++m_framesFed;
    m_pixelsFed += m_picturePixels;
    if (std::optional<Thumbnail> done = Decoded(m_decoder.Feed(m_frame.data(), m_frame.size()))) {
        return Outcome(std::move(*done));
    }
    return Go::On;
}

Go ThumbnailReader::Handled() {
    if (m_framesFed >= kMaxFramesWithoutPicture || m_pixelsFed >= kMaxPixelsWithoutPicture ||
        m_reader.Offset() > kMaxBytesWithoutPicture) {
        return Outcome(NoPicture());
    }
    return Go::On;
}

void ThumbnailReader::End(WalkEnd end) {
    if (end != WalkEnd::ByConsumer) m_outcome = Ended(end);  // else the outcome is there
}

std::optional<Thumbnail> ThumbnailReader::Decoded(H264PictureDecoder::DecodeOutcome result) {
    if (result == H264PictureDecoder::DecodeOutcome::None) return std::nullopt;
    if (result == H264PictureDecoder::DecodeOutcome::Unsupported)
        return Failed(ThumbnailOutcome::NoPicture, m_decoder.Reason());
    RgbImage image = PictureToRgb(m_decoder.Picture(), m_boxWidth, m_boxHeight);
    Thumbnail thumbnail;
    thumbnail.outcome = ThumbnailOutcome::Decoded;
    thumbnail.width = image.width;
    thumbnail.height = image.height;
    thumbnail.rgb = std::move(image.rgb);
    return thumbnail;
}

Thumbnail ThumbnailReader::Ended(WalkEnd end) {
    if (m_stop.stop_requested()) return Failed(ThumbnailOutcome::Stopped, "");
    // A file shorter than its header is read to its end; one whose header could not be read is not.
    if (end == WalkEnd::ReadError || (end == WalkEnd::NoFileHeader && !m_reader.Failure().Ok())) {
        return Failed(ThumbnailOutcome::Unreadable, m_reader.Failure().Message());
    }
    // Stopped here is the reader's look for records given up at the bound.
    if (end == WalkEnd::Stopped) return NoPicture();
    // A recording shorter than the decoder's delay still shows its first picture.
    if (std::optional<Thumbnail> last = Decoded(m_decoder.Drain())) return std::move(*last);
    return NoPicture();
}

Thumbnail ThumbnailReader::NoPicture() { return Failed(ThumbnailOutcome::NoPicture, m_refusal); }

}  // namespace

Thumbnail DecodeThumbnail(const PlannedRecording& recording, int boxWidth, int boxHeight, std::stop_token stop) {
    ThumbnailReader reader(std::move(stop), boxWidth, boxHeight);
    return reader.Read(recording);
}

}  // namespace vardel
