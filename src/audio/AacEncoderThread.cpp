#include "audio/AacEncoderThread.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "audio/G711.h"

namespace vardel {
namespace {

// The drain's frames are due only when the caller finishes.
constexpr int64_t kAtTheEnd = std::numeric_limits<int64_t>::max();

}  // namespace

AacEncoderThread::AacEncoderThread(CAacTranscoder& transcoder, Mode mode) : m_transcoder(transcoder) {
    if (mode == Mode::Inline) return;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): the encoder runs in the caller's
        // thread, slower but with the same bytes.
    }
}

AacEncoderThread::~AacEncoderThread() { Stop(); }

void AacEncoderThread::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_jobsWaiting.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool AacEncoderThread::Encode(const uint8_t* codes, int32_t count, int32_t law, AacPackets& due) {
    if (m_finished || count < 0 || (law != kG711ALaw && law != kG711MuLaw)) return false;
    const int64_t frameSamples = m_transcoder.FrameSamples();
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(count - done, kPieceCodes);
        if (!m_gathered.codes.empty() && m_gathered.law != law) HandGathered();
        m_gathered.codes.insert(m_gathered.codes.end(), codes + done, codes + done + piece);
        m_gathered.law = law;
        if (static_cast<int64_t>(m_gathered.codes.size()) >= frameSamples) HandGathered();
        done += piece;
        m_samplesHanded += piece;
        // Frames are due by the sound handed over alone, so they land at the same places in the
        // media data on every run, however far the encoder has got.
        const int64_t dueFrames =
            frameSamples > 0 ? std::max<int64_t>(0, m_samplesHanded - kLagSamples) / frameSamples : 0;
        if (dueFrames > m_framesTaken) {
            TakeDue(dueFrames, m_samplesHanded / frameSamples, due);
            m_framesTaken = dueFrames;
        }
    }
    return true;
}

void AacEncoderThread::Finish(AacPackets& rest) {
    if (m_finished) return;
    m_finished = true;
    HandGathered();
    Job drain;
    drain.finish = true;
    Hand(std::move(drain));
    {
        std::unique_lock lock(m_mutex);
        m_progress.wait(lock, [this] { return m_drained || m_failure; });
        if (m_failure) std::rethrow_exception(m_failure);
        for (const Output& output : m_outputs) rest.Append(output.packets);
        m_outputs.clear();
    }
    Stop();
}

void AacEncoderThread::HandGathered() {
    if (m_gathered.codes.empty()) return;
    Hand(std::move(m_gathered));
    m_gathered = Job{};
}

void AacEncoderThread::Hand(Job job) {
    if (!m_thread.joinable()) {
        Process(job);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobsWaiting.notify_one();
}

void AacEncoderThread::TakeDue(int64_t frames, int64_t framesHanded, AacPackets& into) {
    std::unique_lock lock(m_mutex);
    // Once the encoder has been given a frame past them, every output of the first `frames`
    // frames is there, and later sound cannot add to them.
    if (m_framesSent <= frames) {
        lock.unlock();
        HandGathered();
        lock.lock();
        // A caller that has to wait lets the encoder get a few frames further, so that it waits
        // once for several frames rather than once for every frame. That changes when the frames
        // are taken, never which. When the encoder has run out of sound before that, it has made
        // all it can of what it was given, which is as fixed.
        const int64_t enough = std::max(frames, std::min(frames + kCatchUpFrames, framesHanded - 1));
        m_progress.wait(lock,
                        [this, enough] { return m_framesSent > enough || (m_jobs.empty() && !m_busy) || m_failure; });
    }
    if (m_failure) std::rethrow_exception(m_failure);
    while (!m_outputs.empty() && m_outputs.front().framesSent <= frames) {
        into.Append(m_outputs.front().packets);
        m_outputs.pop_front();
    }
}

void AacEncoderThread::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobsWaiting.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        std::exception_ptr failure;
        try {
            Process(job);
        } catch (...) {  // std::bad_alloc: handed to the caller, whose conversion then fails
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_busy = false;
            m_failure = failure;
        }
        m_progress.notify_one();
        if (failure) return;
    }
}

void AacEncoderThread::Process(const Job& job) {
    if (job.finish) {
        AacPackets rest;
        // Refused only by a transcoder that is not open, which this object is never given.
        static_cast<void>(m_transcoder.FlushPackets(rest));
        Publish(kAtTheEnd, std::move(rest));
        {
            const std::lock_guard lock(m_mutex);
            m_drained = true;
        }
        m_progress.notify_one();
        return;
    }
    // Fed so that each call completes at most one frame: every output is then marked with the
    // exact number of frames the encoder had been given when it came out.
    const auto size = static_cast<int32_t>(job.codes.size());
    for (int32_t at = 0; at < size;) {
        const int32_t count = std::min(size - at, std::max(m_transcoder.SamplesToFrameEnd(), 1));
        AacPackets packets;
        // Refused, making nothing, only for a law or a count that Encode turned away already.
        static_cast<void>(m_transcoder.EncodePackets(job.codes.data() + at, count, job.law, packets));
        Publish(m_transcoder.FramesEncoded(), std::move(packets));
        at += count;
    }
}

void AacEncoderThread::Publish(int64_t framesSent, AacPackets packets) {
    {
        const std::lock_guard lock(m_mutex);
        if (framesSent != kAtTheEnd) m_framesSent = framesSent;
        if (!packets.Empty()) m_outputs.push_back(Output{framesSent, std::move(packets)});
    }
    m_progress.notify_one();
}

}  // namespace vardel
