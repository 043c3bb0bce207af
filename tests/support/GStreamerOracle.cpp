#include "support/GStreamerOracle.h"

#include <regex>
#include <sstream>

#include "support/TestEnvironment.h"

namespace vardel::testing {
namespace {

// gst-launch prints caps again wherever they are set; only changes count.
void AddIfNew(std::vector<std::string>& formats, const std::string& format) {
    if (formats.empty() || formats.back() != format) formats.push_back(format);
}

}  // namespace

GStreamerPlayback PlayWithGStreamer(const std::string& mp4) {
    // The demuxer's own warnings (boxes it does not know, such as iods) say nothing about the
    // file's soundness; the parser's and the decoders' do.
    const CommandResult run =
        Run({"env", "GST_DEBUG=*:1,videodecoder:2,h264parse:2,baseparse:2,libav:2", "GST_DEBUG_NO_COLOR=1",
             "gst-launch-1.0", "-v", "filesrc", "location=" + mp4, "!", "qtdemux", "!", "h264parse", "name=parser", "!",
             "avdec_h264", "name=decoder", "!", "fakesink", "name=pictures", "silent=false"});
    GStreamerPlayback playback;
    playback.exitStatus = run.exitStatus;
    const std::regex picture(R"(pictures: last-message = chain .* pts: (\d+):(\d+):(\d+)\.(\d+),)");
    // The demuxer's edits reach the sink as segments: a picture is shown at the running time
    // base + (pts - start) of the segment it comes in.
    const std::regex segment(
        R"(pictures: last-message = event .*type: segment .*base=\(guint64\)(\d+), offset=\(guint64\)\d+, start=\(guint64\)(\d+),)");
    int64_t segmentBase = 0;
    int64_t segmentStart = 0;
    // What the demuxer declares is what the parser is given.
    const std::regex demuxed(R"(parser\.GstPad:sink: caps = (video/x-h264.*))");
    const std::regex format(R"(decoder\.GstPad:src: caps = (video/x-raw.*))");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, picture)) {
            const int64_t seconds = std::stoll(m[1]) * 3600 + std::stoll(m[2]) * 60 + std::stoll(m[3]);
            playback.pictureTimes.push_back(seconds * 1000000000 + std::stoll(m[4]));
            playback.runningTimes.push_back(segmentBase + playback.pictureTimes.back() - segmentStart);
        } else if (std::regex_search(line, m, segment)) {
            segmentBase = std::stoll(m[1]);
            segmentStart = std::stoll(m[2]);
        } else if (std::regex_search(line, m, demuxed)) {
            AddIfNew(playback.demuxedFormats, m[1]);
        } else if (std::regex_search(line, m, format)) {
            AddIfNew(playback.pictureFormats, m[1]);
        }
    }
    std::istringstream warnings(run.err);
    for (std::string line; std::getline(warnings, line);) {
        if (line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos) {
            playback.complaints += line + "\n";
        }
    }
    if (run.exitStatus != 0) playback.complaints += run.out;
    return playback;
}

}  // namespace vardel::testing
