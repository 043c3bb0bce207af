// Runs the AAC encoder stage on a thread of its own, beside the reading and the video writing,
// and hands its AAC packets back at points fixed by the sound alone: which frames come back from
// which call depends on the code words handed over, never on how fast the thread ran. So the MP4
// is the same bytes on every run, with the thread or without it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AacPackets.h"
#include "audio/CAacTranscoder.h"

namespace vardel {

class AacEncoderThread {
public:
    // How far the sound handed over runs ahead of the frames handed back: a frame is due once
    // about this much sound beyond its end has been handed over. It is the encoder's head
    // start over the muxer; the muxer waits for the encoder only when it falls further behind.
    // Half a second keeps both cores busy on a loaded machine while the audio lands in the media
    // data well within a second of the video of its time.
    static constexpr int64_t kLagSamples = 4000;  // 0.5 s at 8000 Hz
    // Records are handed over in pieces of at most this many code words, and the due frames
    // taken after each piece, so that a long record cannot fill the queue.
    static constexpr int32_t kPieceCodes = 16 * 1024;
    // When the caller has to wait for a due frame, it waits until the encoder is this many
    // frames further: one wait, and one wake-up of each thread, for several frames.
    static constexpr int64_t kCatchUpFrames = 2;

    // Inline runs the encoder in the caller's thread, with the same results (and is what a
    // thread that cannot be started falls back to).
    enum class Mode { Thread, Inline };

    // `transcoder` must be open, and must outlive this object; until Finish has returned, only
    // this object may use it.
    explicit AacEncoderThread(CAacTranscoder& transcoder, Mode mode = Mode::Thread);
    AacEncoderThread(const AacEncoderThread&) = delete;
    AacEncoderThread& operator=(const AacEncoderThread&) = delete;
    // Gives up the sound not encoded yet, without waiting for it: a stopped conversion ends at
    // once. Finish first to keep it.
    ~AacEncoderThread();

    // Hands over the code words of one audio record (they are copied) and appends to `due` the
    // AAC packets that are now due, in order: every frame the encoder made before it was given
    // the sound beyond (everything handed over - kLagSamples). Waits for the encoder when it has
    // not got that far. False, taking nothing, for a law other than kG711ALaw and kG711MuLaw, a
    // negative count, or after Finish.
    [[nodiscard]] bool Encode(const uint8_t* codes, int32_t count, int32_t law, AacPackets& due);

    // Drains the encoder and appends every packet not handed back yet. The transcoder is then
    // idle and may be read (SamplesIn, Failure). Should the encoder thread run out of memory, its
    // std::bad_alloc is thrown here, or from Encode, as if the caller had run the encoder itself.
    void Finish(AacPackets& rest);

    bool Threaded() const { return m_thread.joinable(); }

private:
    struct Job {
        std::vector<uint8_t> codes;
        int32_t law = 0;
        bool finish = false;  // drain the encoder; no codes
    };
    // The packets the encoder made while it had been given `framesSent` frames of PCM.
    struct Output {
        int64_t framesSent = 0;
        AacPackets packets;
    };

    void Run();
    // Runs one job through the transcoder; in the thread with the lock released.
    void Process(const Job& job);
    void Publish(int64_t framesSent, AacPackets packets);
    void Hand(Job job);
    void HandGathered();
    // Waits until the outputs of the first `frames` frames are all there, then moves them to
    // `into`. `framesHanded`: the frames the sound handed over fills.
    void TakeDue(int64_t frames, int64_t framesHanded, AacPackets& into);
    void Stop();

    CAacTranscoder& m_transcoder;
    // The caller's own.
    int64_t m_samplesHanded = 0;  // code words handed over
    int64_t m_framesTaken = 0;    // the outputs of this many frames are handed back
    // Code words are handed to the encoder a frame's worth at a time, to wake it once a frame
    // rather than once a record; the rest waits here.
    Job m_gathered;
    bool m_finished = false;  // Finish was called

    std::mutex m_mutex;
    std::condition_variable m_jobsWaiting;  // to the encoder thread
    std::condition_variable m_progress;     // to the caller
    // Guarded by m_mutex. The queue holds no more than kLagSamples plus one piece of code words:
    // the caller waits for the encoder once it is that far ahead.
    std::deque<Job> m_jobs;
    std::deque<Output> m_outputs;
    int64_t m_framesSent = 0;  // frames of PCM handed to the encoder so far
    bool m_busy = false;       // a job is being processed
    bool m_drained = false;    // the finish job is done
    bool m_quit = false;
    std::exception_ptr m_failure;  // what stopped the encoder thread

    std::thread m_thread;  // last: started once everything above exists
};

}  // namespace vardel
