// The ALSA sound player: a bundled AIFF sound decodes to the samples
// python3's aifc module reads from it; files that are not sounds give
// nothing; volumes scale samples rounded and clamped; a player with queued
// sounds ends cleanly, with or without a sound device.

#include "core/utilities/system/ZVAlsaSoundPlayer.h"
#include "support/PythonOracle.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sound_player_test {

namespace {

QString bundledSound(const char *name) { return zvSourceDir() + QStringLiteral("/resources/Sounds/") + QLatin1String(name); }

TEST(AlsaSoundPlayer, DecodesABundledSoundAsAnIndependentReaderDoes)
{
    ZVAlsaSoundPlayer player;
    const QString path = bundledSound("Join.aiff");
    const std::shared_ptr<ZVLoadedSound> loaded = player.load(path);
    const auto *sound = dynamic_cast<const ZVAlsaSound *>(loaded.get());
    ASSERT_TRUE(sound);

    // Channels, rate, frame count and the first and last 16-bit samples.
    const PythonOracle::Result oracle = PythonOracle::run(
        QStringLiteral("import sys, struct, warnings\n"
                       "warnings.simplefilter('ignore')\n"
                       "import aifc\n"
                       "f = aifc.open(sys.argv[1])\n"
                       "assert f.getsampwidth() == 2\n"
                       "n = f.getnframes(); c = f.getnchannels()\n"
                       "s = struct.unpack('>%dh' % (n * c), f.readframes(n))\n"
                       "print(c, f.getframerate(), n, s[0], s[len(s) // 2], s[-1])"),
        {}, {path});
    ASSERT_TRUE(oracle.ok()) << qPrintable(oracle.describe());
    const QList<QByteArray> expected = oracle.output.trimmed().split(' ');
    ASSERT_EQ(expected.size(), 6);
    const size_t frames = sound->samples.size() / size_t(sound->channels);
    const QByteArray mine = QByteArray::number(sound->channels) + ' ' + QByteArray::number(sound->rate) + ' '
        + QByteArray::number(qulonglong(frames)) + ' ' + QByteArray::number(sound->samples.front()) + ' '
        + QByteArray::number(sound->samples[sound->samples.size() / 2]) + ' '
        + QByteArray::number(sound->samples.back());
    EXPECT_EQ(mine, oracle.output.trimmed());
}

TEST(AlsaSoundPlayer, FilesThatAreNotSoundsGiveNothing)
{
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("notes.aiff"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("FORM this is not a sound at all");
    file.close();
    ZVAlsaSoundPlayer player;
    EXPECT_EQ(player.load(text), nullptr);
    EXPECT_EQ(player.load(folder.filePath(QStringLiteral("missing.wav"))), nullptr);
    EXPECT_EQ(player.load(folder.path()), nullptr);
}

TEST(AlsaSoundPlayer, VolumesScaleSamplesRoundedAndClamped)
{
    const std::vector<qint16> samples{0, 3, -3, 32767, -32768, 1000};
    struct Case
    {
        float volume;
        std::vector<qint16> expected;
    };
    const Case cases[] = {
        {1.0f, samples},
        {0.0f, {0, 0, 0, 0, 0, 0}},
        {0.5f, {0, 2, -2, 16384, -16384, 500}},
        {2.0f, samples},             // louder than the file: as it stands
        {-1.0f, {0, 0, 0, 0, 0, 0}}, // below silence: silence
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVAlsaSoundPlayer::scaled(samples, c.volume), c.expected) << c.volume;
}

TEST(AlsaSoundPlayer, APlayerWithQueuedSoundsEndsCleanly)
{
    // A device name that names no device: every play is refused and logged.
    auto player = std::make_unique<ZVAlsaSoundPlayer>(QByteArrayLiteral("zerovan_no_such_device"));
    const std::shared_ptr<ZVLoadedSound> sound = player->load(bundledSound("Mode.aiff"));
    ASSERT_TRUE(sound);
    for (int i = 0; i < 6; ++i)
        player->play(*sound, 0.5f);
    player.reset(); // returns once the queue is done
    SUCCEED();
}

} // namespace

} // namespace sound_player_test
