// Global shortcuts on a real X server (Xvfb): programs that hold shortcuts
// (the shortcut probe, on the xcb platform) and key presses sent by xdotool.
// ctest-labels: x11
#include "support/XvfbFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace global_shortcut_x11_test {

namespace {

constexpr int kWait = 30000;

// One running probe; its stdout lines are kept in order, and waits move a
// cursor through them.
class ShortcutProbe
{
public:
    explicit ShortcutProbe(const XvfbFixture &x) : m_x(x) {}
    ~ShortcutProbe() { quit(); }

    bool start()
    {
        m_process.setProcessEnvironment(m_x.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZV_SHORTCUT_PROBE), {});
        return m_process.waitForStarted(kWait) && next(QStringLiteral("ready ")) == QLatin1String("ready x11");
    }

    void send(const QString &line) { m_process.write((line + QLatin1Char('\n')).toUtf8()); }

    // The next line starting with `prefix` (skipping others); empty when none came.
    QString next(const QString &prefix)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                read();
                while (m_cursor < m_lines.size()) {
                    const QString &line = m_lines[m_cursor++];
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            kWait);
        return found;
    }

    QString ask(const QString &command, const QString &answerPrefix)
    {
        send(command);
        return next(answerPrefix);
    }

    // Every line received so far that equals `line`.
    qsizetype count(const QString &line)
    {
        read();
        return m_lines.count(line);
    }
    QStringList lines()
    {
        read();
        return m_lines;
    }

    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kWait)) {
            m_process.kill();
            m_process.waitForFinished(kWait);
        }
    }

private:
    void read()
    {
        m_partial += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }

    const XvfbFixture &m_x;
    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    qsizetype m_cursor = 0;
};

class GlobalShortcutX11 : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(x.start()) << qPrintable(x.errorString()); }

    std::unique_ptr<ShortcutProbe> probe()
    {
        auto made = std::make_unique<ShortcutProbe>(x);
        EXPECT_TRUE(made->start());
        return made;
    }

    void press(const QString &keys) { ASSERT_EQ(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0); }

    XvfbFixture x;
};

// Ctrl+Alt+K fires once per press, with and without Num Lock; once removed,
// no lock variant is left grabbed. Ctrl+Alt+L, pressed after it, marks where
// the presses end (the X server delivers them in order).
TEST_F(GlobalShortcutX11, PressFiresOnceAlsoWithNumLock)
{
    auto p = probe();
    ASSERT_TRUE(p->ask("add k Ctrl+Alt+K", "register k").startsWith("register k registered"));
    ASSERT_TRUE(p->ask("add l Ctrl+Alt+L", "register l").startsWith("register l registered"));

    press("ctrl+alt+k");
    press("ctrl+alt+l");
    ASSERT_EQ(p->next("fired l"), "fired l");
    EXPECT_EQ(p->count("fired k"), 1);
    EXPECT_TRUE(p->lines().contains("press c")) << "Control and Mod1 only";

    press("Num_Lock");
    press("ctrl+alt+k");
    press("ctrl+alt+l");
    ASSERT_EQ(p->next("fired l"), "fired l");
    EXPECT_EQ(p->count("fired k"), 2);
    EXPECT_TRUE(p->lines().contains("press 1c")) << "the press carried Num Lock (Mod2)";

    ASSERT_EQ(p->ask("remove k", "removed"), "removed k");
    press("ctrl+alt+k");
    press("Num_Lock");
    press("ctrl+alt+k");
    press("ctrl+alt+l");
    ASSERT_EQ(p->next("fired l"), "fired l");
    EXPECT_EQ(p->count("fired k"), 2);
}

// A combination another program holds is taken (registerShortcut answers
// NO), also when that program grabbed only one lock variant: the variants
// grabbed meanwhile are let go again, so a third program gets it later. One
// of our own shortcuts holding a combination takes it too.
TEST_F(GlobalShortcutX11, CombinationHeldElsewhereIsTaken)
{
    auto holder = probe();
    auto other = probe();
    ASSERT_TRUE(holder->ask("add j Ctrl+Alt+J", "register j").startsWith("register j registered"));
    EXPECT_TRUE(other->ask("add j Ctrl+Alt+J", "register j").startsWith("register j taken"));
    EXPECT_TRUE(other->ask("state j", "state j").startsWith("state j unregistered"));
    EXPECT_TRUE(other->ask("add k Ctrl+Alt+K", "register k").startsWith("register k registered"));
    EXPECT_TRUE(other->ask("add k2 Ctrl+Alt+K", "register k2").startsWith("register k2 taken"));

    ASSERT_EQ(holder->ask("grabplain Ctrl+Alt+M", "grabbed"), "grabbed 1");
    EXPECT_TRUE(other->ask("add m Ctrl+Alt+M", "register m").startsWith("register m taken"));
    holder->quit(); // its grabs go with its connection
    auto third = probe();
    EXPECT_TRUE(third->ask("add m Ctrl+Alt+M", "register m").startsWith("register m registered"));
    EXPECT_TRUE(third->ask("add j Ctrl+Alt+J", "register j").startsWith("register j registered"));
}

// Archived shortcuts keep their keys and register again when decoded; a
// press then reaches the decoded shortcut under its old identifier.
TEST_F(GlobalShortcutX11, ArchiveRoundTripRegistersAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Groups.zvrData");
    QString kId;
    {
        auto first = probe();
        const QStringList k = first->ask("add k Ctrl+Alt+K", "register k").split(' ');
        ASSERT_EQ(k.value(2), "registered");
        kId = k.value(3);
        ASSERT_TRUE(first->ask("add j Ctrl+Alt+J", "register j").startsWith("register j registered"));
        ASSERT_EQ(first->ask("save " + path, "saved"), "saved 2");
    }
    auto second = probe();
    second->send("load " + path);
    ASSERT_EQ(second->next("count"), "count 2");
    const QString ctrlAlt = QString::number(int(Qt::ControlModifier | Qt::AltModifier));
    const QStringList lines = second->lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("loaded %1 %2 %3 registered").arg(kId).arg(int(Qt::Key_K)).arg(ctrlAlt)))
        << qPrintable(lines.join('\n'));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^loaded \\S+ %1 %2 registered$").arg(int(Qt::Key_J)).arg(ctrlAlt))).size(), 1)
        << qPrintable(lines.join('\n'));

    press("ctrl+alt+k");
    EXPECT_EQ(second->next("hotkey"), "hotkey " + kId);
}

// The panel on X11: a combination another program holds is refused with the
// alert and the old one kept; Cancel registers the old one again; OK with a
// free one registers it. Other shortcuts are paused while the panel is open.
TEST_F(GlobalShortcutX11, EditorRefusesTakenCombinationAndCancelRestores)
{
    auto holder = probe();
    ASSERT_TRUE(holder->ask("add j Ctrl+Alt+J", "register j").startsWith("register j registered"));
    auto p = probe();
    ASSERT_TRUE(p->ask("add k Ctrl+Alt+K", "register k").startsWith("register k registered"));
    ASSERT_TRUE(p->ask("add l Ctrl+Alt+L", "register l").startsWith("register l registered"));

    ASSERT_EQ(p->ask("edit k", "editor"), "editor open");
    EXPECT_EQ(p->ask("state k", "state k"), "state k unregistered Ctrl+Alt+K");
    EXPECT_EQ(p->ask("state l", "state l"), "state l inactive Ctrl+Alt+L") << "paused while the panel is open";
    p->send("record Ctrl+Alt+J");
    p->send("ok");
    EXPECT_EQ(p->next("alert"), "alert Cannot assign shortcut|This shortcut is currently used system-wide. "
                                "Please use another shortcut or click \"Cancel\" to dismiss all changes.|OK");
    EXPECT_EQ(p->next("editor"), "editor open");
    EXPECT_EQ(p->ask("state k", "state k"), "state k unregistered Ctrl+Alt+K");

    ASSERT_EQ(p->ask("cancel", "editor"), "editor closed");
    EXPECT_EQ(p->ask("state k", "state k"), "state k active Ctrl+Alt+K");
    EXPECT_EQ(p->ask("state l", "state l"), "state l active Ctrl+Alt+L");
    press("ctrl+alt+k");
    EXPECT_EQ(p->next("fired"), "fired k");

    ASSERT_EQ(p->ask("edit k", "editor"), "editor open");
    p->send("record Ctrl+Alt+H");
    ASSERT_EQ(p->ask("ok", "editor"), "editor closed");
    EXPECT_EQ(p->ask("state k", "state k"), "state k active Ctrl+Alt+H");
    press("ctrl+alt+h");
    EXPECT_EQ(p->next("fired"), "fired k");
    EXPECT_EQ(p->count("fired k"), 2);
}

} // namespace

} // namespace global_shortcut_x11_test
