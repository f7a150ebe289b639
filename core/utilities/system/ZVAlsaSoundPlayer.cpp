/*
 * Decodes sound files into 16-bit samples with libsndfile and plays them through ALSA on a worker
 * thread. play() scales a loaded sound into a job of its own and queues it under m_mutex; run()
 * takes the jobs in order and write() opens the device for each, so the caller does not wait for
 * playback. The worker starts with the first job and is joined by the destructor. Without
 * libsndfile load() gives null; without ALSA the jobs are dropped.
 */
#include "core/utilities/system/ZVAlsaSoundPlayer.h"

#include "core/utilities/system/RBLazyLibrary.h"

#include <QFile>
#include <QLoggingCategory>

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcAlsa, "zerovan.sound")

namespace {

// Longer sounds are cut here: event sounds are short, and a stray file must
// not hold the device (or memory) for minutes.
constexpr sf_count_t MaxFrames = 30 * 48000;
constexpr int MaxChannels = 8;

// Both libraries are loaded with the first sound.
struct SndFile
{
    RB_LAZY_FUNCTION(sf_open);
    RB_LAZY_FUNCTION(sf_readf_short);
    RB_LAZY_FUNCTION(sf_close);
    RB_LAZY_FUNCTION(sf_strerror);
};

const SndFile *sndfile()
{
    // bind() takes a plain function pointer, so this lambda must not capture anything.
    return RBLazyLibrary::bind<SndFile>("libsndfile.so.1", [](RBLazyLibrary &lib, SndFile &f) {
        return RB_LAZY_BIND(lib, f, sf_open) && RB_LAZY_BIND(lib, f, sf_readf_short) &&
               RB_LAZY_BIND(lib, f, sf_close) && RB_LAZY_BIND(lib, f, sf_strerror);
    });
}

struct Alsa
{
    RB_LAZY_FUNCTION(snd_pcm_open);
    RB_LAZY_FUNCTION(snd_pcm_set_params);
    RB_LAZY_FUNCTION(snd_pcm_writei);
    RB_LAZY_FUNCTION(snd_pcm_recover);
    RB_LAZY_FUNCTION(snd_pcm_drain);
    RB_LAZY_FUNCTION(snd_pcm_close);
    RB_LAZY_FUNCTION(snd_strerror);
};

const Alsa *alsa()
{
    return RBLazyLibrary::bind<Alsa>("libasound.so.2", [](RBLazyLibrary &lib, Alsa &f) {
        return RB_LAZY_BIND(lib, f, snd_pcm_open) && RB_LAZY_BIND(lib, f, snd_pcm_set_params) &&
               RB_LAZY_BIND(lib, f, snd_pcm_writei) && RB_LAZY_BIND(lib, f, snd_pcm_recover) &&
               RB_LAZY_BIND(lib, f, snd_pcm_drain) && RB_LAZY_BIND(lib, f, snd_pcm_close) &&
               RB_LAZY_BIND(lib, f, snd_strerror);
    });
}

} // namespace

ZVAlsaSoundPlayer::ZVAlsaSoundPlayer(const QByteArray &device) : m_device(device) {}

ZVAlsaSoundPlayer::~ZVAlsaSoundPlayer()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Not joinable when nothing was ever queued. Otherwise this waits until the jobs still queued
    // have been written.
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<ZVLoadedSound> ZVAlsaSoundPlayer::load(const QString &path)
{
    const SndFile *sf = sndfile();
    if (!sf)
        return nullptr;
    SF_INFO info{};
    SNDFILE *file = sf->sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        // With a null handle sf_strerror() describes the last failed open.
        qCWarning(lcAlsa).noquote() << "Cannot read the sound" << path << ":" << sf->sf_strerror(nullptr);
        return nullptr;
    }
    auto sound = std::make_shared<ZVAlsaSound>();
    // At least one channel is required here because write() divides by the channel count.
    if (info.channels < 1 || info.channels > MaxChannels || info.samplerate < 1000 || info.samplerate > 384000) {
        qCWarning(lcAlsa).noquote() << "Unsupported sound" << path;
        sf->sf_close(file);
        return nullptr;
    }
    // The limit counts frames, not time: 30 s at 48 kHz is 180 s at 8 kHz.
    const sf_count_t frames = std::clamp<sf_count_t>(info.frames, 0, MaxFrames);
    sound->channels = info.channels;
    sound->rate = info.samplerate;
    // A frame holds one sample per channel: 96000 stereo frames need 192000 samples.
    sound->samples.resize(size_t(frames) * size_t(info.channels));
    const sf_count_t read = sf->sf_readf_short(file, sound->samples.data(), frames);
    sf->sf_close(file);
    if (read <= 0) {
        qCWarning(lcAlsa).noquote() << "The sound" << path << "holds no samples";
        return nullptr;
    }
    // Fewer frames may be decoded than the file announces; the zeros left over would play as
    // silence.
    sound->samples.resize(size_t(read) * size_t(info.channels));
    return sound;
}

std::vector<qint16> ZVAlsaSoundPlayer::scaled(const std::vector<qint16> &samples, float volume)
{
    // With the factor held to 0..1 the product cannot leave the qint16 range; 20000 at 0.25 gives
    // 5000.
    const float v = std::clamp(volume, 0.0f, 1.0f);
    std::vector<qint16> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [v](qint16 s) { return qint16(std::lround(float(s) * v)); });
    return out;
}

void ZVAlsaSoundPlayer::play(const ZVLoadedSound &loaded, float volume)
{
    const auto *sound = dynamic_cast<const ZVAlsaSound *>(&loaded);
    if (!sound || sound->samples.empty())
        return;
    // Scaled before the lock is taken, so the copying does not hold up the worker.
    Job job{scaled(sound->samples, volume), sound->channels, sound->rate};
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // A burst of events plays a few sounds, not a backlog of seconds.
        if (m_queue.size() >= 4)
            return;
        m_queue.push_back(std::move(job));
        // Checked under the lock, so two callers cannot both start a worker.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void ZVAlsaSoundPlayer::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Woken with an empty queue means stopping; while jobs remain they are played first.
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so play() can queue more meanwhile.
        write(job);
    }
}

void ZVAlsaSoundPlayer::write(const Job &job)
{
    const Alsa *snd = alsa();
    if (!snd)
        return;
    snd_pcm_t *pcm = nullptr;
    int err = snd->snd_pcm_open(&pcm, m_device.constData(), SND_PCM_STREAM_PLAYBACK, 0);
    // The 1 allows ALSA to resample in software when the device lacks the file's rate; 100000 is
    // the latency in microseconds.
    if (err >= 0)
        err = snd->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                      unsigned(job.channels), unsigned(job.rate), 1, 100000);
    if (err < 0) {
        if (!m_warned) {
            m_warned = true;
            qCWarning(lcAlsa).noquote()
                << "Cannot play sounds on" << m_device << ":" << snd->snd_strerror(err);
        }
        // Non-null when the open worked and only the parameters were refused.
        if (pcm)
            snd->snd_pcm_close(pcm);
        return;
    }
    const qint16 *data = job.samples.data();
    snd_pcm_uframes_t left = job.samples.size() / size_t(job.channels);
    while (left > 0) {
        const snd_pcm_sframes_t n = snd->snd_pcm_writei(pcm, data, left);
        if (n < 0) {
            // Recovers from an underrun or a suspend and retries the same data; other errors end
            // the sound.
            if (snd->snd_pcm_recover(pcm, int(n), 1) < 0)
                break;
            continue;
        }
        // A write may take fewer frames than offered; 100 stereo frames move the pointer by 200
        // samples.
        data += size_t(n) * size_t(job.channels);
        left -= snd_pcm_uframes_t(n);
    }
    // Waits for the buffered frames to play; closing at once would cut off the end.
    snd->snd_pcm_drain(pcm);
    snd->snd_pcm_close(pcm);
}
