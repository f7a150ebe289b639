#pragma once
// Plays event sounds through ALSA's "default" PCM. Files (AIFF, AIFF-C, WAV
// and whatever else libsndfile reads) are decoded once to 16-bit samples;
// each play queues a copy scaled by the volume for one playback thread, which
// opens the device per sound, so a program without sound hardware only logs.

#include "core/utilities/system/ZVSoundPlayer.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class ZVAlsaSound : public ZVLoadedSound
{
public:
    std::vector<qint16> samples; // interleaved
    int channels = 0;
    int rate = 0;
};

class ZVAlsaSoundPlayer : public ZVSoundPlayer
{
public:
    // `device`: the ALSA PCM name.
    explicit ZVAlsaSoundPlayer(const QByteArray &device = QByteArrayLiteral("default"));
    ~ZVAlsaSoundPlayer() override; // plays what is queued, then stops the thread

    std::shared_ptr<ZVLoadedSound> load(const QString &path) override;
    void play(const ZVLoadedSound &sound, float volume) override;

    // The samples scaled by `volume` (0 to 1), rounded to the nearest value.
    static std::vector<qint16> scaled(const std::vector<qint16> &samples, float volume);

private:
    struct Job
    {
        std::vector<qint16> samples;
        int channels;
        int rate;
    };
    void run();
    void write(const Job &job);

    const QByteArray m_device;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_warned = false; // only the playback thread touches it
    std::thread m_thread;  // started with the first play
};
