#include "convert/ParallelBatch.h"

#include <sys/stat.h>
#include <algorithm>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/UsableCpus.h"
#include "convert/AudioCodecScan.h"
#include "convert/BatchScheduler.h"
#include "convert/ConversionJob.h"
#include "convert/FullDiskReplay.h"
#include "convert/HandedOnCodecs.h"
#include "convert/InOrderSettler.h"

namespace vardel {
namespace {

// Only a regular file can be converted a second time (see FullDiskReplay).
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs one batch: the jobs claim recordings (BatchScheduler) and convert them on threads of their
// own (or, with one job, on the calling thread); what they tell goes through events to the
// calling thread, which tells the callbacks. Beside them, the look ahead reads in run order what
// each recording hands on (HandedOnCodecs), so that a recording can start as soon as the ones
// before it are known: looking at a whole folder first would hold the first conversion up, for
// as long as a conversion takes where a recording holds many small records and no sound. MP4
// files are put in place in run order (InOrderSettler); on a disk that fills up, the recordings
// converted side by side give their space up as one job would have had it (FullDiskReplay).
class BatchRun {
public:
    BatchRun(const std::vector<PlannedRecording>& recordings, const ConversionSettings& settings,
             const ConversionCallbacks& callbacks, int16_t& audioCodec, std::stop_token stop, unsigned jobs)
        : m_recordings(recordings),
          m_settings(settings),
          m_callbacks(callbacks),
          m_audioCodec(audioCodec),
          m_stop(std::move(stop)),
          m_jobs(
              std::clamp<unsigned>(jobs, 1, static_cast<unsigned>(std::clamp<size_t>(recordings.size(), 1, kMaxJobs)))),
          m_codecs(recordings.size(), audioCodec),
          m_scheduler(recordings.size(), m_jobs),
          m_settler(recordings.size()),
          m_replay(recordings.size(), m_scheduler, m_settler),
          m_endTold(recordings.size(), false) {}

    SelectionSummary Run();

private:
    struct Event {
        enum class Kind { Started, Bytes, Ended };
        Kind kind;
        size_t index;
        uint64_t bytes = 0;
    };

    // The look ahead, on a thread of its own.
    void ScanCodecs();
    void Job();
    // Converts a recording, its MP4 file left complete in `output`; one crowded out of the disk
    // (FullDiskReplay) is converted again once it can run alone. Nothing when the recording
    // itself was given up so (it waits to be claimed again). `codec` goes in as the word handed
    // on to it and comes out as the word its conversion reached.
    std::optional<RecordingResult> Convert(ConversionJob& job, size_t index, int16_t& codec, std::string& diagnostics,
                                           FinishedMp4& output);
    // One conversion of the recording, which a recording before it may give up. Called and left
    // with the lock held, so that what comes of it is decided before any other recording is
    // looked at (one waiting to run alone would otherwise start beside it); let go meanwhile.
    RecordingResult ConvertOnce(ConversionJob& job, size_t index, int16_t& codec, FinishedMp4& output,
                                std::unique_lock<std::mutex>& lock);
    // Under the lock.
    void BeginConverting(size_t index);
    void EndConverting(size_t index);
    // The next recording, once the word handed on to it is known; false when none is left to
    // convert or a stop came first.
    bool Claim(size_t& index, int16_t& codecIn);
    // The recording's result is in; its MP4 file, if any, is put in place once every recording
    // before it is settled.
    void End(size_t index, RecordingResult result, std::string diagnostics, std::optional<int16_t> codecReached,
             FinishedMp4 output = {});
    // Settles, in run order, the recordings whose results are in: their MP4 files are put in
    // place and their ends told. Under the lock, which it lets go while a file is put in place.
    void SettleInOrder(std::unique_lock<std::mutex>& lock);
    // A stop came: the recordings waiting to be claimed again end stopped. Under the lock.
    void StopThoseGivenBack(std::unique_lock<std::mutex>& lock);
    // Queued for the calling thread (the lock held), or told at once when that is this thread.
    void Post(const Event& event, std::unique_lock<std::mutex>& lock);
    // On the calling thread, until every job is over.
    void Coordinate();
    void Deliver(const Event& event);
    void Report(size_t index);

    const std::vector<PlannedRecording>& m_recordings;
    const ConversionSettings& m_settings;
    const ConversionCallbacks& m_callbacks;
    int16_t& m_audioCodec;
    std::stop_token m_stop;
    const unsigned m_jobs;
    bool m_inline = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;       // an event came, or a job is over
    std::condition_variable_any m_progress;  // anything the jobs wait for changed
    HandedOnCodecs m_codecs;
    BatchScheduler m_scheduler;
    InOrderSettler m_settler;
    FullDiskReplay m_replay;
    unsigned m_jobsRunning = 0;
    std::vector<Event> m_events;

    // The calling thread's own.
    std::vector<bool> m_endTold;
    size_t m_nextReport = 0;
    SelectionSummary m_summary;
};

SelectionSummary BatchRun::Run() {
    if (m_recordings.empty()) return m_summary;
    std::thread lookAhead;
    if (m_recordings.size() > 1) {
        try {
            lookAhead = std::thread([this] { ScanCodecs(); });
        } catch (const std::system_error&) {
            ScanCodecs();  // no thread to spare: everything is looked at first
        }
    }
    std::vector<std::thread> threads;
    if (m_jobs > 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (unsigned i = 0; i < m_jobs; ++i) {
            try {
                threads.emplace_back([this] { Job(); });
                ++m_jobsRunning;
            } catch (const std::system_error&) {
                break;  // as many as the system gives
            }
        }
    }
    if (threads.empty()) {
        m_inline = true;
        m_jobsRunning = 1;
        Job();
    } else {
        Coordinate();
        for (std::thread& thread : threads) thread.join();
    }
    if (lookAhead.joinable()) lookAhead.join();
    m_summary.notReached = static_cast<uint32_t>(m_recordings.size() - m_scheduler.Claimed());
    if (m_summary.notReached > 0) m_summary.stopped = true;
    return m_summary;
}

void BatchRun::ScanCodecs() {
    for (size_t i = 0; i + 1 < m_recordings.size() && !m_stop.stop_requested(); ++i) {
        const HandedOnCodec scan = ScanHandedOnCodec(m_recordings[i], m_stop);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_codecs.Scanned(i, scan);
        m_progress.notify_all();
    }
}

void BatchRun::Job() {
    size_t index = 0;
    std::string diagnostics;  // of the recording being converted, held for its report
    ConversionCallbacks own;
    own.diagnostic = [&diagnostics](const std::string& text) { diagnostics += text; };
    own.bytesDone = [this, &index](uint32_t, uint64_t bytes) {
        std::unique_lock<std::mutex> lock(m_mutex);
        Post({Event::Kind::Bytes, index, bytes}, lock);
    };
    ConversionJob job(m_settings, std::move(own));
    int16_t codecIn = 0;
    while (Claim(index, codecIn)) {
        FinishedMp4 output;
        int16_t codecReached = codecIn;
        std::optional<RecordingResult> result = Convert(job, index, codecReached, diagnostics, output);
        if (!result) {
            diagnostics.clear();  // its next conversion tells them again
            continue;
        }
        End(index, std::move(*result), std::exchange(diagnostics, {}), codecReached, std::move(output));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_jobsRunning;
    m_changed.notify_one();
}

std::optional<RecordingResult> BatchRun::Convert(ConversionJob& job, size_t index, int16_t& codec,
                                                 std::string& diagnostics, FinishedMp4& output) {
    const int16_t codecIn = codec;
    std::unique_lock<std::mutex> lock(m_mutex);
    RecordingResult result = ConvertOnce(job, index, codec, output, lock);
    if (m_replay.TakeYielded(index) && !m_stop.stop_requested()) {
        output.Discard();
        m_scheduler.GiveBack(index);
        m_progress.notify_all();
        return std::nullopt;
    }
    if (!m_replay.CrowdedOut(index, result)) return result;
    m_replay.GiveUpLaterOnes(index);
    m_scheduler.WaitAlone(index);
    m_progress.notify_all();
    const bool alone = m_progress.wait(lock, m_stop, [&] { return m_scheduler.MayRunAlone(index); });
    if (!alone) {
        m_scheduler.EndWaitingAlone(index);
        m_progress.notify_all();
        return result;
    }
    m_scheduler.BeginAlone(index);
    m_replay.Begin(index);
    diagnostics.clear();
    codec = codecIn;
    result = ConvertOnce(job, index, codec, output, lock);
    m_scheduler.EndWaitingAlone(index);
    m_progress.notify_all();
    return result;
}

RecordingResult BatchRun::ConvertOnce(ConversionJob& job, size_t index, int16_t& codec, FinishedMp4& output,
                                      std::unique_lock<std::mutex>& lock) {
    // Counted as converting since it was claimed (BeginConverting): a recording before it that
    // runs out of space gives it up even before it starts. Its give-up is not replaced before
    // EndConverting.
    std::stop_source& giveUp = m_replay.GiveUp(index);
    lock.unlock();
    RecordingResult result;
    {
        const std::stop_callback stopped(m_stop, [&giveUp] { giveUp.request_stop(); });
        static_cast<void>(job.Convert(m_recordings[index], codec, result, giveUp.get_token(), &output));
    }
    lock.lock();
    EndConverting(index);
    return result;
}

void BatchRun::BeginConverting(size_t index) {
    m_scheduler.BeginConverting(index);
    m_replay.Begin(index);
}

void BatchRun::EndConverting(size_t index) {
    m_scheduler.EndConverting(index);
    m_progress.notify_all();
}

bool BatchRun::Claim(size_t& index, int16_t& codecIn) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_progress.wait(lock, m_stop, [this] { return m_scheduler.MayClaim(m_settler.FirstUnsettled()); });
    if (m_stop.stop_requested()) {
        StopThoseGivenBack(lock);
        return false;
    }
    if (const std::optional<size_t> again = m_scheduler.ClaimGivenBack()) {
        index = *again;
        codecIn = *m_codecs.In(index);  // known: it was converted before
        BeginConverting(index);
        return true;
    }
    const std::optional<size_t> fresh = m_scheduler.ClaimNew();
    if (!fresh) return false;
    index = *fresh;
    // Known before it counts as converting, for a recording before it that would give it up.
    m_replay.Claimed(index, IsRegularFile(m_recordings[index].path));
    BeginConverting(index);
    Post({Event::Kind::Started, index}, lock);
    // Behind a pipe whose conversion is not over yet, the word is not known: wait for it.
    const size_t claimed = index;
    m_progress.wait(lock, m_stop, [&] { return m_codecs.In(claimed).has_value(); });
    if (const std::optional<int16_t> known = m_codecs.In(claimed)) {
        codecIn = *known;
        return true;
    }
    EndConverting(claimed);
    lock.unlock();
    RecordingResult stopped;
    stopped.inputPath = m_recordings[claimed].path;
    stopped.shownInputPath = m_recordings[claimed].shownPath;
    stopped.shownOutputPath = m_recordings[claimed].shownOutputPath;
    stopped.status = RecordingResult::Outcome::Stopped;
    stopped.failure = Status(StatusCode::Stopped, "stopped before it was read; nothing was written");
    End(claimed, std::move(stopped), "", std::nullopt);
    return false;
}

void BatchRun::End(size_t index, RecordingResult result, std::string diagnostics, std::optional<int16_t> codecReached,
                   FinishedMp4 output) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_settler.Ended(index, {std::move(result), std::move(diagnostics), std::move(output)});
    m_codecs.Reached(index, codecReached);
    m_progress.notify_all();
    SettleInOrder(lock);
}

void BatchRun::SettleInOrder(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        size_t index = 0;
        FinishedMp4 output;
        if (!m_settler.TakeTurn(index, output)) return;
        bool placed = true;
        if (output.Holds()) {
            // Finished before any stop, it is put in place even after one: only conversions
            // still under way are given up.
            lock.unlock();
            placed = output.PutInPlace();
            lock.lock();
        }
        m_settler.Settled(index, placed, output.Failure());
        m_progress.notify_all();
        Post({Event::Kind::Ended, index}, lock);
    }
}

void BatchRun::StopThoseGivenBack(std::unique_lock<std::mutex>& lock) {
    for (const size_t index : m_scheduler.TakeGivenBack()) {
        RecordingResult stopped;
        stopped.inputPath = m_recordings[index].path;
        stopped.outputPath = m_recordings[index].outputPath;
        stopped.shownInputPath = m_recordings[index].shownPath;
        stopped.shownOutputPath = m_recordings[index].shownOutputPath;
        stopped.status = RecordingResult::Outcome::Stopped;
        stopped.failure = Status(StatusCode::Stopped, "stopped before the end; nothing was written");
        const std::optional<int16_t> codecReached = m_codecs.Reached(index);
        lock.unlock();
        End(index, std::move(stopped), "", codecReached);
        lock.lock();
    }
}

void BatchRun::Post(const Event& event, std::unique_lock<std::mutex>& lock) {
    if (!m_inline) {
        m_events.push_back(event);
        m_changed.notify_one();
        return;
    }
    // Never call out with the lock held: a callback may well stop the batch.
    lock.unlock();
    Deliver(event);
    lock.lock();
}

void BatchRun::Coordinate() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_events.empty() || m_jobsRunning == 0; });
        if (m_events.empty()) return;
        std::vector<Event> events;
        events.swap(m_events);
        lock.unlock();
        for (const Event& event : events) Deliver(event);
        lock.lock();
    }
}

void BatchRun::Deliver(const Event& event) {
    const auto index = static_cast<uint32_t>(event.index);
    switch (event.kind) {
        case Event::Kind::Started:
            if (m_callbacks.recordingStarted) {
                m_callbacks.recordingStarted(index, m_recordings[index].path, m_recordings[index].size);
            }
            break;
        case Event::Kind::Bytes:
            if (m_callbacks.bytesDone) m_callbacks.bytesDone(index, event.bytes);
            break;
        case Event::Kind::Ended:
            // Told in run order: a recording that ended early waits for the ones before it.
            m_endTold[index] = true;
            while (m_nextReport < m_recordings.size() && m_endTold[m_nextReport]) Report(m_nextReport++);
            break;
    }
}

void BatchRun::Report(size_t index) {
    // Settled before its end was posted, and not touched since.
    const EndedRecording& ended = m_settler.Outcome(index);
    if (!ended.diagnostics.empty() && m_callbacks.diagnostic) m_callbacks.diagnostic(ended.diagnostics);
    std::optional<int16_t> handedOn;
    {
        // A short recording may be converted before the look ahead is through with it.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_progress.wait(lock, m_stop, [&] { return m_codecs.IsScanned(index); });
        handedOn = m_codecs.HandedOn(index);
        if (!handedOn) handedOn = m_codecs.Reached(index);  // stopped before it was known
    }
    if (handedOn) m_audioCodec = *handedOn;
    const RecordingResult& result = ended.result;
    if (result.status == RecordingResult::Outcome::Converted) {
        m_summary.converted++;
    } else {
        m_summary.failed++;
    }
    if (result.status == RecordingResult::Outcome::Stopped) m_summary.stopped = true;
    if (m_callbacks.recordingFinished) m_callbacks.recordingFinished(result);
    m_settler.Forget(index);
}

}  // namespace

unsigned DefaultJobCount() { return std::clamp(UsableCpus(), 1u, kMaxJobs); }

ParallelBatch::ParallelBatch(const ConversionSettings& settings, const ConversionCallbacks& callbacks)
    : m_settings(settings), m_callbacks(callbacks) {}

SelectionSummary ParallelBatch::Run(const std::vector<PlannedRecording>& recordings, int16_t& audioCodec,
                                    std::stop_token stop) {
    const unsigned jobs = m_settings.muxer.aacCopyPath.empty() ? m_settings.jobs : 1;
    return BatchRun(recordings, m_settings, m_callbacks, audioCodec, std::move(stop), jobs).Run();
}

}  // namespace vardel
