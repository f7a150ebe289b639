// ctest-labels: network
// Event sounds and the shipped add-ons through the real agent program: the
// sounds it installs on a first start, add-on modes under a loose umask, and
// what it plays through ALSA, captured by ALSA's file plugin named in this
// test's own configuration.

#include "AttachedAgent.h"
#include "LinkTestClient.h"

#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace sound_program_test {

namespace {

const QStringList kShippedSounds = {
    QStringLiteral("Error.aiff"),  QStringLiteral("Highlight.aiff"), QStringLiteral("Invite.aiff"),
    QStringLiteral("Join.aiff"),   QStringLiteral("Kick.aiff"),      QStringLiteral("Mode.aiff"),
    QStringLiteral("Notice.aiff"), QStringLiteral("Part.aiff"),      QStringLiteral("Private message.aiff"),
    QStringLiteral("Public message.aiff"),
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions mode = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return mode == QFile::Permissions() || file.setPermissions(mode);
}

mode_t modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The 16-bit mono samples of an uncompressed AIFF file (big-endian "SSND").
std::vector<qint16> aiffSamples(const QByteArray &aiff)
{
    const qsizetype at = aiff.indexOf("SSND");
    if (at < 0 || aiff.size() < at + 16)
        return {};
    const qint64 size = qFromBigEndian<quint32>(aiff.constData() + at + 4) - 8;
    const qint64 offset = qFromBigEndian<quint32>(aiff.constData() + at + 8);
    const char *data = aiff.constData() + at + 16 + offset;
    std::vector<qint16> out;
    for (qint64 i = 0; i + 1 < size && data + i + 2 <= aiff.constData() + aiff.size(); i += 2)
        out.push_back(qFromBigEndian<qint16>(data + i));
    return out;
}

// A mono 16-bit 8 kHz WAV file of the given samples.
QByteArray wavFile(const std::vector<qint16> &samples)
{
    QByteArray out;
    const auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); }; // x86: little-endian
    const auto u16 = [&](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    const quint32 bytes = quint32(samples.size() * 2);
    out.append("RIFF");
    u32(36 + bytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.append("data");
    u32(bytes);
    for (qint16 s : samples)
        u16(quint16(s));
    return out;
}

// Compares what the device received with `expected` scaled by `volume`:
// every sample within 1, and only silence after them (the last period is
// padded). Empty when they match, else where they differ.
QString compareCapture(const QByteArray &capture, const std::vector<qint16> &expected, double volume)
{
    const auto *got = reinterpret_cast<const qint16 *>(capture.constData());
    const size_t count = size_t(capture.size() / 2);
    if (count < expected.size())
        return QStringLiteral("%1 samples captured, %2 expected").arg(count).arg(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(int(got[i]) - int(std::lround(expected[i] * volume))) > 1)
            return QStringLiteral("sample %1: %2, expected %3 x %4").arg(i).arg(got[i]).arg(expected[i]).arg(volume);
    for (size_t i = expected.size(); i < count; ++i)
        if (got[i] != 0)
            return QStringLiteral("sample %1 after the sound is %2").arg(i).arg(got[i]);
    return QString();
}

} // namespace

TEST(SoundProgram, AFirstStartInstallsTheShippedSoundsAndKeepsTheUsersOwn)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    const QString shipped = zvSourceDir() + QStringLiteral("/resources/Sounds");
    const QString installed = ZVStyleExtensions::dataFolder() + QStringLiteral("/Sounds");
    ASSERT_EQ(QDir(shipped).entryList(QDir::Files, QDir::Name), kShippedSounds);

    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    EXPECT_EQ(QDir(installed).entryList(QDir::Files, QDir::Name), kShippedSounds);
    for (const QString &name : kShippedSounds)
        EXPECT_EQ(contents(installed + QLatin1Char('/') + name), contents(shipped + QLatin1Char('/') + name))
            << qPrintable(name);
    ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());

    // The user's own highlight sound (written after the shipped one) stays;
    // a deleted sound comes back.
    const QString mine = installed + QStringLiteral("/Highlight.aiff");
    ASSERT_TRUE(writeFile(mine, QByteArrayLiteral("my own sound")));
    ASSERT_TRUE(QFile::remove(installed + QStringLiteral("/Join.aiff")));
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    EXPECT_EQ(contents(mine), QByteArrayLiteral("my own sound"));
    EXPECT_EQ(contents(installed + QStringLiteral("/Join.aiff")), contents(shipped + QStringLiteral("/Join.aiff")));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

// Shipped scripts and plug-in folders made under umask 002 are installed
// without group write, and the script loader accepts the script.
TEST(SoundProgram, InstalledAddOnsAreWritableOnlyByTheUser)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    const QString real = zvSourceDir() + QStringLiteral("/resources");
    for (const QString &name : QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        ASSERT_TRUE(QFile::link(real + QLatin1Char('/') + name, resources.filePath(name))) << qPrintable(name);
    QDir root(resources.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("Scripts")) && root.mkpath(QStringLiteral("Plug-ins/Some.zvr2Plugin")));
    const QFile::Permissions loose = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                     | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString script = resources.filePath(QStringLiteral("Scripts/shout.sh"));
    ASSERT_TRUE(writeFile(script, QByteArrayLiteral("#!/bin/sh\necho hi\n"), loose));
    for (const char *folder : {"Scripts", "Plug-ins", "Plug-ins/Some.zvr2Plugin"})
        ASSERT_TRUE(QFile::setPermissions(resources.filePath(QString::fromLatin1(folder)), loose));

    AgentProgram agent;
    const mode_t before = ::umask(002);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ZEROVAN_RESOURCES"), resources.path());
    const bool started = agent.start(environment);
    ::umask(before);
    ASSERT_TRUE(started) << qPrintable(agent.output());
    const QString data = ZVStyleExtensions::dataFolder();
    struct Case
    {
        const char *path;
        mode_t mode;
    };
    // Whatever the umask, the agent's folders and what it installs are the user's alone.
    for (const Case &c : {Case{"Scripts", 0700}, Case{"Scripts/shout.sh", 0700}, Case{"Plug-ins", 0700},
                          Case{"Plug-ins/Some.zvr2Plugin", 0700}, Case{"Styles", 0700}}) {
        EXPECT_EQ(modeOf(data + QLatin1Char('/') + QString::fromLatin1(c.path)), c.mode) << c.path;
    }
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.waitForFinish());
    ASSERT_FALSE(front.link.scriptLists.isEmpty());
    EXPECT_EQ(front.link.scriptLists.last().size(), 1) << qPrintable(agent.output());
    EXPECT_FALSE(agent.output().contains(QStringLiteral("writable"))) << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

bool lineMirrored(const LinkTestFrontLink &link, const QString &text)
{
    for (const auto &call : link.routed)
        if (call.selector == QLatin1String("didAddLines:"))
            for (const QVariant &line : call.arguments.value(0).toList())
                if (line.toMap().value(QStringLiteral("msgDescription")).toString().contains(text))
                    return true;
    return false;
}

TEST(SoundProgram, AHighlightPlaysItsSoundAtTheVolumeAndAMutedOneNothing)
{
    // One capture file per sample rate: the shipped tones are 22,050 Hz, the
    // WAV below 8 kHz.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    const QString tones = config.filePath(QStringLiteral("capture-22050.raw"));
    const QString wavs = config.filePath(QStringLiteral("capture-8000.raw"));
    ASSERT_TRUE(config.mkpath(QStringLiteral("alsa")));
    ASSERT_TRUE(writeFile(config.filePath(QStringLiteral("alsa/asoundrc")),
                          QStringLiteral("pcm.!default {\n"
                                         "  type file\n"
                                         "  slave.pcm \"null\"\n"
                                         "  file \"%1\"\n"
                                         "  format \"raw\"\n"
                                         "}\n")
                              .arg(config.filePath(QStringLiteral("capture-%r.raw")))
                              .toUtf8()));
    QFile::remove(tones);
    QFile::remove(wavs);

    AttachedAgentScene scene(QStringLiteral("caller"));
    ASSERT_NO_FATAL_FAILURE(startAttachedAgent(scene, QStringLiteral("#bell")));
    RawIrcClient &caller = scene.raw;
    AgentProgram &agent = scene.agent;
    scene.front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23bell").arg(scene.server.port())});
    const auto joined = caller.waitForLine(QRegularExpression(QStringLiteral("^:(?!caller!)\\S+ JOIN :?#bell$")), 15000);
    ASSERT_TRUE(joined.has_value()) << caller.recentLines().toStdString() << qPrintable(agent.output());
    const QString nick = joined->nick();
    // A front end attached from now on sees the connection in its snapshot.
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()) && front.registerAndWaitForHandshake(1) && front.waitForFinish());
    const auto highlight = [&](const QString &text) {
        caller.sendLine(QStringLiteral("PRIVMSG #bell :%1: %2").arg(nick, text));
        return QTest::qWaitFor([&] { return lineMirrored(front.link, text); }, 15000);
    };
    const auto captured = [&](const QString &file, size_t samples) {
        return QTest::qWaitFor([&] { return QFileInfo(file).size() >= qint64(samples * 2); }, 15000);
    };
    // A setting as the front end changes it, in effect once a later call is answered.
    const auto set = [&](const QString &key, const QVariant &value) {
        front.send("setDefault:forKey:", {value, key});
        return front.call("networkDictionaries").has_value();
    };

    // The shipped highlight sound at the default volume of 0.8.
    const std::vector<qint16> tone =
        aiffSamples(contents(ZVStyleExtensions::dataFolder() + QStringLiteral("/Sounds/Highlight.aiff")));
    ASSERT_GT(tone.size(), 1000u);
    ASSERT_TRUE(highlight(QStringLiteral("look here"))) << qPrintable(agent.output());
    ASSERT_TRUE(captured(tones, tone.size())) << qPrintable(agent.output());
    EXPECT_EQ(compareCapture(contents(tones), tone, 0.8), QString());

    // A WAV file, at half volume (a setting change reloads the sound).
    std::vector<qint16> ramp;
    for (int i = 0; i < 4000; ++i)
        ramp.push_back(qint16((i % 200 - 100) * 300));
    const QString wav = config.filePath(QStringLiteral("ramp.wav"));
    ASSERT_TRUE(writeFile(wav, wavFile(ramp)));
    ASSERT_TRUE(set(QStringLiteral("soundPath10"), wav));
    ASSERT_TRUE(set(QStringLiteral("volume"), 0.5));
    ASSERT_TRUE(highlight(QStringLiteral("again"))) << qPrintable(agent.output());
    ASSERT_TRUE(captured(wavs, ramp.size())) << qPrintable(agent.output());
    EXPECT_EQ(compareCapture(contents(wavs), ramp, 0.5), QString());

    // Muted, a highlight plays nothing: after unmuting, the shipped tone of
    // the next highlight is heard, and the WAV (queued first, had it played)
    // is not.
    const QString connectionID =
        front.link.snapshot.value(QStringLiteral("connections")).toList().value(0).toMap().value(
            QStringLiteral("description")).toString();
    ASSERT_FALSE(connectionID.isEmpty());
    ASSERT_TRUE(QFile::remove(wavs) && QFile::remove(tones));
    front.send("processOutgoingLine:connection:", {QStringLiteral("MUTE"), connectionID});
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("Temporary mute on"))) << qPrintable(agent.output());
    ASSERT_TRUE(highlight(QStringLiteral("quiet please"))) << qPrintable(agent.output());
    front.send("processOutgoingLine:connection:", {QStringLiteral("UNMUTE"), connectionID});
    ASSERT_TRUE(agent.waitForOutput(QStringLiteral("Temporary mute now off"))) << qPrintable(agent.output());
    ASSERT_TRUE(set(QStringLiteral("soundPath10"),
                    ZVStyleExtensions::dataFolder() + QStringLiteral("/Sounds/Highlight.aiff")));
    ASSERT_TRUE(highlight(QStringLiteral("loud again"))) << qPrintable(agent.output());
    ASSERT_TRUE(captured(tones, tone.size())) << qPrintable(agent.output());
    EXPECT_EQ(compareCapture(contents(tones), tone, 0.5), QString());
    EXPECT_FALSE(QFileInfo::exists(wavs));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace sound_program_test
