#include "recording/ParallelBatch.h"

#include <algorithm>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/UsableCpus.h"
#include "recording/AudioCodecScan.h"

namespace vardel {
namespace {

// One recording of the batch, as far as it has come.
struct Slot {
    std::optional<HandedOnCodec> scan;  // once the look ahead has come this far
    std::optional<int16_t> codecIn;  // settled: what the recordings before it hand on
    RecordingResult result;
    std::string diagnostics;  // what its conversion printed, kept until its turn
    std::optional<int16_t> codecReached;  // the converter's word when the conversion was over
    bool hadCompany = false;  // another conversion ran at some time beside this one
    bool rereadable = false;  // a regular file, which a second conversion reads as the first did
    std::stop_source giveUp;  // gives its conversion up; a new one each time it is claimed
    bool yielding = false;  // given up for a recording before it that ran out of space
    bool done = false;  // its result is in, waiting for those before it to be settled
    FinishedMp4 output;  // its complete MP4 file, until it is put in place
};

// Recordings converted ahead of the first one not yet settled, beyond one per job: their MP4s
// wait complete until the ones before them are put in place. Enough that a long recording does
// not hold the other jobs up over a folder of short ones; few enough that the files held open
// stay far below the system's limit. (The registry of temporaries, which the signal clean-up
// empties, has room for them: keep the two in step.)
constexpr size_t kMostWaitingAhead = 32;

// A full disk fails whichever conversions are writing when it fills up. One at a time, the
// recordings before a large one would have had the space they needed, and a large one that
// cannot fit frees its space for those after it; side by side, a recording that would have fitted
// may fail only because another was writing at the same time.
bool FailedForLackOfSpace(const RecordingResult& result) {
    return result.status == RecordingResult::Status::Failed && result.failure.Code() == StatusCode::NoSpace;
}

// Only a regular file can be converted a second time: a pipe's bytes are gone once read (a
// FIFO whose writer left gives nothing again, standard input gives what follows).
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The word `slot` hands on to the recording after it, once that is known.
std::optional<int16_t> HandedOn(const Slot& slot) {
    if (!slot.scan) return std::nullopt;
    switch (slot.scan->kind) {
        case HandedOnCodec::Kind::Own:
            return slot.scan->word;
        case HandedOnCodec::Kind::PassedOn:
            return slot.codecIn;
        case HandedOnCodec::Kind::Unknown:
            break;
    }
    return slot.codecReached;
}

// Runs one batch: the jobs claim recordings in run order and convert them on threads of their
// own (or, with one job, on the calling thread); what they tell goes through events to the
// calling thread, which tells the callbacks. Beside them, the look ahead reads in run order what
// each recording hands on, so that a recording can start as soon as the ones before it are known:
// looking at a whole folder first would hold the first conversion up, for as long as a
// conversion takes where a recording holds many small records and no sound.
//
// MP4 files are put in place in run order: one finished while a recording before it is still
// being written waits complete under its temporary name. On a disk that fills up, a recording
// before it that runs out of space then takes that space back (the later file is given up and
// converted again after it), as one job would have had it.
class BatchRun {
public:
    BatchRun(const std::vector<PlannedRecording>& recordings, const ConversionSettings& settings,
             const ConversionCallbacks& callbacks, int16_t& audioCodec, std::stop_token stop)
        : m_recordings(recordings), m_settings(settings), m_callbacks(callbacks), m_audioCodec(audioCodec),
          m_stop(std::move(stop)), m_slots(recordings.size()), m_endTold(recordings.size(), false) {}

    SelectionSummary Run(unsigned jobs);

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
    // Converts a recording, its MP4 file left complete in `output`; one that failed for lack of
    // space while others were converting (or held their finished files) is converted again once
    // it can run alone, and every recording after it that was being written or waiting to be
    // put in place is given up for it and converted again after it, as one job would have had
    // them. Nothing when the recording itself was given up so (it waits to be claimed again).
    std::optional<RecordingResult> Convert(CRecordingConverter& converter, size_t index, int16_t codecIn,
                                           std::string& diagnostics, FinishedMp4& output);
    // One conversion of the recording, which a recording before it may give up. Called and left
    // with the lock held, so that what comes of it is decided before any other recording is
    // looked at (one waiting to run alone would otherwise start beside it); let go meanwhile.
    RecordingResult ConvertOnce(CRecordingConverter& converter, size_t index, int16_t codecIn, FinishedMp4& output,
                                std::unique_lock<std::mutex>& lock);
    // Whether a recording after `index` holds a finished MP4 that it could give up. Under the lock.
    bool LaterOnesHoldSpace(size_t index) const;
    // The recordings after `index` being converted now, or waiting to be put in place, are given
    // up, to be converted again after it (a pipe goes on, and keeps what it has). Under the lock.
    void GiveUpLaterOnes(size_t index);
    // `index` is to be claimed again, before any recording not claimed yet. Under the lock.
    void ClaimAgain(size_t index);
    // Whether a recording given up is the next to convert: before any new one, and before one
    // waiting to run alone that comes after it in the run (one job would have had it first).
    // Under the lock.
    bool ClaimAgainFirst() const {
        if (m_claimAgain.empty()) return false;
        return m_waitingAlone.empty() ||
               m_claimAgain.front() < *std::min_element(m_waitingAlone.begin(), m_waitingAlone.end());
    }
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
    void StopThoseClaimedAgain(std::unique_lock<std::mutex>& lock);
    // Settles the words handed on as far as the recordings ended so far allow. Under the lock.
    void Settle();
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
    bool m_inline = false;
    size_t m_jobs = 1;

    std::mutex m_mutex;
    std::condition_variable m_changed;            // an event came, or a job is over
    std::condition_variable_any m_codecSettled;   // a word handed on became known
    std::vector<Slot> m_slots;
    size_t m_next = 0;     // the first recording no job has claimed
    size_t m_settled = 0;  // the last recording whose codecIn is known
    unsigned m_jobsRunning = 0;
    std::vector<size_t> m_converting;  // the recordings being converted right now
    std::vector<size_t> m_waitingAlone;  // failed for lack of space, to be converted again alone
    std::vector<size_t> m_claimAgain;  // given up for one of those, in run order
    size_t m_unsettled = 0;  // the first recording not settled (its MP4 in place, or none)
    bool m_settling = false;  // a thread is putting MP4 files in place
    std::vector<Event> m_events;

    // The calling thread's own.
    std::vector<bool> m_endTold;
    size_t m_nextReport = 0;
    SelectionSummary m_summary;
};

SelectionSummary BatchRun::Run(unsigned jobs) {
    if (m_slots.empty()) return m_summary;
    m_slots[0].codecIn = m_audioCodec;
    // The last recording hands on to none of this batch: its conversion tells the word, which
    // costs no look at a recording that may have no sound at all.
    m_slots.back().scan = HandedOnCodec{HandedOnCodec::Kind::Unknown, 0};
    std::thread lookAhead;
    if (m_slots.size() > 1) {
        try {
            lookAhead = std::thread([this] { ScanCodecs(); });
        } catch (const std::system_error&) {
            ScanCodecs();  // no thread to spare: everything is looked at first
        }
    }
    jobs = std::clamp<unsigned>(jobs, 1, static_cast<unsigned>(std::min<size_t>(m_slots.size(), kMaxJobs)));
    m_jobs = jobs;
    std::vector<std::thread> threads;
    if (jobs > 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (unsigned i = 0; i < jobs; ++i) {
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
    m_summary.notReached = static_cast<uint32_t>(m_slots.size() - m_next);
    if (m_summary.notReached > 0) m_summary.stopped = true;
    return m_summary;
}

void BatchRun::ScanCodecs() {
    for (size_t i = 0; i + 1 < m_slots.size() && !m_stop.stop_requested(); ++i) {
        const HandedOnCodec scan = ScanHandedOnCodec(m_recordings[i], m_stop);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_slots[i].scan = scan;
        Settle();
        m_codecSettled.notify_all();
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
    CRecordingConverter converter(m_settings, std::move(own));
    int16_t codecIn = 0;
    while (Claim(index, codecIn)) {
        FinishedMp4 output;
        std::optional<RecordingResult> result = Convert(converter, index, codecIn, diagnostics, output);
        if (!result) {
            diagnostics.clear();  // its next conversion tells them again
            continue;
        }
        End(index, std::move(*result), std::exchange(diagnostics, {}), converter.AudioCodec(), std::move(output));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_jobsRunning;
    m_changed.notify_one();
}

std::optional<RecordingResult> BatchRun::Convert(CRecordingConverter& converter, size_t index, int16_t codecIn,
                                                std::string& diagnostics, FinishedMp4& output) {
    std::unique_lock<std::mutex> lock(m_mutex);
    RecordingResult result = ConvertOnce(converter, index, codecIn, output, lock);
    Slot& slot = m_slots[index];
    // Given up for a recording before it, even when it got to its end first: its file would
    // hold the space that one needs.
    if (std::exchange(slot.yielding, false) && !m_stop.stop_requested()) {
        output.Discard();
        ClaimAgain(index);
        return std::nullopt;
    }
    const bool crowdedOut =
        slot.rereadable && FailedForLackOfSpace(result) && (slot.hadCompany || LaterOnesHoldSpace(index));
    if (!crowdedOut) return result;
    // One at a time, the recordings after this one would have been written after it: those
    // being written now, or waiting to be put in place, give their space up to it.
    GiveUpLaterOnes(index);
    // No recording starts while one waits to run alone; those that wait go in run order.
    m_waitingAlone.push_back(index);
    const bool alone = m_codecSettled.wait(lock, m_stop, [&] {
        return m_converting.empty() && *std::min_element(m_waitingAlone.begin(), m_waitingAlone.end()) == index &&
               (m_claimAgain.empty() || m_claimAgain.front() > index);
    });
    if (!alone) {
        std::erase(m_waitingAlone, index);
        m_codecSettled.notify_all();
        return result;
    }
    m_slots[index].hadCompany = false;
    BeginConverting(index);
    diagnostics.clear();
    result = ConvertOnce(converter, index, codecIn, output, lock);
    std::erase(m_waitingAlone, index);
    m_codecSettled.notify_all();
    return result;
}

RecordingResult BatchRun::ConvertOnce(CRecordingConverter& converter, size_t index, int16_t codecIn,
                                      FinishedMp4& output, std::unique_lock<std::mutex>& lock) {
    // Counted as converting since it was claimed (BeginConverting): a recording before it that
    // runs out of space gives it up even before it starts.
    std::stop_source& giveUp = m_slots[index].giveUp;  // not replaced before EndConverting
    lock.unlock();
    RecordingResult result;
    {
        const std::stop_callback stopped(m_stop, [&giveUp] { giveUp.request_stop(); });
        result = converter.ConvertJob(m_recordings[index], codecIn, giveUp.get_token(), &output);
    }
    lock.lock();
    EndConverting(index);
    return result;
}

bool BatchRun::LaterOnesHoldSpace(size_t index) const {
    for (size_t later = index + 1; later < m_next; ++later) {
        if (m_slots[later].rereadable && m_slots[later].output.Holds()) return true;
    }
    return false;
}

void BatchRun::GiveUpLaterOnes(size_t index) {
    for (const size_t later : m_converting) {
        Slot& slot = m_slots[later];
        // A pipe cannot be read again: it goes on and keeps whatever it gets.
        if (later < index || !slot.rereadable) continue;
        slot.yielding = true;
        slot.giveUp.request_stop();
    }
    // Only recordings claimed after the first unsettled one can wait with a finished file.
    for (size_t later = index + 1; later < m_next; ++later) {
        Slot& slot = m_slots[later];
        if (!slot.done || !slot.rereadable || !slot.output.Holds()) continue;
        slot.output.Discard();
        slot.done = false;
        slot.result = {};
        slot.diagnostics = {};
        ClaimAgain(later);
    }
}

void BatchRun::ClaimAgain(size_t index) {
    m_slots[index].hadCompany = false;
    m_claimAgain.insert(std::upper_bound(m_claimAgain.begin(), m_claimAgain.end(), index), index);
    m_codecSettled.notify_all();
}

void BatchRun::BeginConverting(size_t index) {
    m_slots[index].giveUp = std::stop_source();
    m_converting.push_back(index);
    if (m_converting.size() > 1) {
        for (size_t other : m_converting) m_slots[other].hadCompany = true;
    }
}

void BatchRun::EndConverting(size_t index) {
    std::erase(m_converting, index);
    m_codecSettled.notify_all();
}

bool BatchRun::Claim(size_t& index, int16_t& codecIn) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The recordings waiting to be converted alone and those given up go first, in run order; a
    // new one only after them, and while not too many wait ahead of the first one not settled.
    m_codecSettled.wait(lock, m_stop, [this] {
        return ClaimAgainFirst() ||
               (m_waitingAlone.empty() &&
                (m_next == m_slots.size() || m_next - m_unsettled < m_jobs + kMostWaitingAhead));
    });
    if (m_stop.stop_requested()) {
        StopThoseClaimedAgain(lock);
        return false;
    }
    if (ClaimAgainFirst()) {
        index = m_claimAgain.front();
        m_claimAgain.erase(m_claimAgain.begin());
        codecIn = *m_slots[index].codecIn;  // known: it was converted before
        BeginConverting(index);
        return true;
    }
    if (m_next == m_slots.size()) return false;
    index = m_next++;
    // Known before it counts as converting, for a recording before it that would give it up.
    m_slots[index].rereadable = IsRegularFile(m_recordings[index].path);
    BeginConverting(index);
    Post({Event::Kind::Started, index}, lock);
    // Behind a pipe whose conversion is not over yet, the word is not known: wait for it.
    const size_t claimed = index;
    m_codecSettled.wait(lock, m_stop, [&] { return m_slots[claimed].codecIn.has_value(); });
    if (m_slots[claimed].codecIn) {
        codecIn = *m_slots[claimed].codecIn;
        return true;
    }
    EndConverting(claimed);
    lock.unlock();
    RecordingResult stopped;
    stopped.inputPath = m_recordings[claimed].path;
    stopped.shownInputPath = m_recordings[claimed].shownPath;
    stopped.shownOutputPath = m_recordings[claimed].shownOutputPath;
    stopped.status = RecordingResult::Status::Stopped;
    stopped.failure = Status(StatusCode::Stopped, "stopped before it was read; nothing was written");
    End(claimed, std::move(stopped), "", std::nullopt);
    return false;
}

void BatchRun::End(size_t index, RecordingResult result, std::string diagnostics,
                   std::optional<int16_t> codecReached, FinishedMp4 output) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Slot& slot = m_slots[index];
    slot.result = std::move(result);
    slot.diagnostics = std::move(diagnostics);
    slot.codecReached = codecReached;
    slot.output = std::move(output);
    slot.done = true;
    Settle();
    m_codecSettled.notify_all();
    SettleInOrder(lock);
}

void BatchRun::SettleInOrder(std::unique_lock<std::mutex>& lock) {
    if (m_settling) return;  // the thread at it comes to this one too
    m_settling = true;
    while (m_unsettled < m_slots.size() && m_slots[m_unsettled].done) {
        const size_t index = m_unsettled;
        FinishedMp4 output = std::move(m_slots[index].output);
        if (output.Holds()) {
            // Finished before any stop, it is put in place even after one: only conversions
            // still under way are given up.
            lock.unlock();
            const bool placed = output.PutInPlace();
            lock.lock();
            if (!placed) {
                RecordingResult& result = m_slots[index].result;
                result.status = RecordingResult::Status::Failed;
                result.failure = output.Failure();
            }
        }
        m_slots[index].done = false;
        ++m_unsettled;
        m_codecSettled.notify_all();
        Post({Event::Kind::Ended, index}, lock);
    }
    m_settling = false;
}

void BatchRun::StopThoseClaimedAgain(std::unique_lock<std::mutex>& lock) {
    const std::vector<size_t> given = std::exchange(m_claimAgain, {});
    for (const size_t index : given) {
        RecordingResult stopped;
        stopped.inputPath = m_recordings[index].path;
        stopped.outputPath = m_recordings[index].outputPath;
        stopped.shownInputPath = m_recordings[index].shownPath;
        stopped.shownOutputPath = m_recordings[index].shownOutputPath;
        stopped.status = RecordingResult::Status::Stopped;
        stopped.failure = Status(StatusCode::Stopped, "stopped before the end; nothing was written");
        const std::optional<int16_t> codecReached = m_slots[index].codecReached;
        lock.unlock();
        End(index, std::move(stopped), "", codecReached);
        lock.lock();
    }
}

void BatchRun::Settle() {
    while (m_settled + 1 < m_slots.size()) {
        const std::optional<int16_t> handedOn = HandedOn(m_slots[m_settled]);
        if (!handedOn) return;
        m_slots[++m_settled].codecIn = handedOn;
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
            while (m_nextReport < m_slots.size() && m_endTold[m_nextReport]) Report(m_nextReport++);
            break;
    }
}

void BatchRun::Report(size_t index) {
    // Written before its end was posted, and not touched since.
    const Slot& slot = m_slots[index];
    if (!slot.diagnostics.empty() && m_callbacks.diagnostic) m_callbacks.diagnostic(slot.diagnostics);
    std::optional<int16_t> handedOn;
    {
        // A short recording may be converted before the look ahead is through with it.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_codecSettled.wait(lock, m_stop, [&] { return m_slots[index].scan.has_value(); });
        handedOn = HandedOn(m_slots[index]);
    }
    if (!handedOn) handedOn = slot.codecReached;  // stopped before it was known
    if (handedOn) m_audioCodec = *handedOn;
    const RecordingResult& result = slot.result;
    if (result.status == RecordingResult::Status::Converted) {
        m_summary.converted++;
    } else {
        m_summary.failed++;
    }
    if (result.status == RecordingResult::Status::Stopped) m_summary.stopped = true;
    if (m_callbacks.recordingFinished) m_callbacks.recordingFinished(result);
    // Told: the batch keeps of it only what the recordings after it still need (what it hands
    // on), so that a run of many recordings holds no more than a short one.
    Slot& told = m_slots[index];
    told.result = {};
    told.diagnostics = {};
}

}  // namespace

unsigned DefaultJobCount() { return std::clamp(UsableCpus(), 1u, kMaxJobs); }

ParallelBatch::ParallelBatch(const ConversionSettings& settings, const ConversionCallbacks& callbacks)
    : m_settings(settings), m_callbacks(callbacks) {}

SelectionSummary ParallelBatch::Run(const std::vector<PlannedRecording>& recordings, int16_t& audioCodec,
                                    std::stop_token stop) {
    const unsigned jobs = m_settings.muxer.aacCopyPath.empty() ? m_settings.jobs : 1;
    BatchRun run(recordings, m_settings, m_callbacks, audioCodec, std::move(stop));
    return run.Run(jobs);
}

}  // namespace vardel
