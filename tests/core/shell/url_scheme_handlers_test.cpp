// The default "irc" handler among fake applications' entries in private XDG
// folders, read and written by us and read by the desktop's own tools
// (xdg-mime, gio) as independent checks.
#include "core/shell/RBApplicationSelectorButton.h"
#include "core/shell/RBURLSchemeHandlers.h"
#include "core/utilities/secret_service_session.h" // ScopedEnv
#include "core/utilities/system/RBApplicationDelegate.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace url_scheme_handlers_test {

namespace {

// Supplies the scheme for handlers and buttons that are created without naming one; it takes
// effect while set as the current delegate.
class IrcDelegate : public RBApplicationDelegate, public RBURLSchemeSupport
{
public:
    QString supportedURLScheme() const override { return QStringLiteral("irc"); }
};

// A Qt message handler is a plain function pointer and cannot capture anything, so the texts go
// into a list outside the fixture. It persists between tests, so clear it before use.
QStringList messages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages.append(text);
}

// Builds three application folders, searched in the order data, sys1, sys2, with entries chosen to
// cover shadowing, subfolders, hidden entries and a missing scheme. No mimeapps.list is written
// here, so each test starts without a default and adds its own lists.
class SchemeHandlers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        env.set("XDG_DATA_HOME", path("data").toLocal8Bit());
        env.set("XDG_DATA_DIRS", (path("sys1") + ":" + path("sys2")).toLocal8Bit());
        env.set("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        env.set("XDG_CONFIG_DIRS", path("xdg").toLocal8Bit());
        // No desktop: the tools read the plain lists, as we do.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_TYPE"})
            env.set(name, QByteArray());
        // The delegate is a member of the fixture, so TearDown must clear this pointer before the
        // member is destroyed.
        RBApplicationDelegate::setCurrent(&delegate);

        // The same identifier exists in sys2 under another name; this copy wins because the user's
        // data folder comes first.
        app("data", "zeta-irc.desktop", "Zeta", "x-scheme-handler/irc;");
        app("sys1", "alpha.desktop", "Alpha", "x-scheme-handler/http;x-scheme-handler/irc;");
        // An entry in a subfolder gets an identifier with a dash in place of the slash:
        // "kde/chat.desktop" becomes "kde-chat.desktop".
        app("sys1", "kde/chat.desktop", "KDE Chat", "x-scheme-handler/irc;");
        app("sys1", "notirc.desktop", "Not IRC", "text/plain;");
        app("sys2", "zeta-irc.desktop", "Zeta (system copy)", "x-scheme-handler/irc;");
        app("sys2", "beta.desktop", "Beta", "x-scheme-handler/irc;");
        // Hidden=true makes an entry count as deleted, so it must not be listed although it names
        // the scheme.
        app("sys2", "gone.desktop", "Gone", "x-scheme-handler/irc;", "Hidden=true\n");
    }
    void TearDown() override { RBApplicationDelegate::setCurrent(nullptr); }

    QString path(const QString &relative) const { return root.filePath(relative); }

    // The extra text goes after the MimeType line and so still belongs to the [Desktop Entry]
    // group; it must bring its own newline.
    void app(const QString &base, const QString &relative, const QString &name, const QString &mimeTypes,
             const QString &extra = {})
    {
        write(base + "/applications/" + relative, "[Desktop Entry]\nType=Application\nName=" + name +
                                                      "\nExec=/bin/true %u\nIcon=irc-chat\nMimeType=" + mimeTypes +
                                                      "\n" + extra);
    }

    // Replaces the whole file and creates missing folders. A failed ASSERT here leaves just this
    // helper: the test is marked as failed, but its body goes on.
    void write(const QString &relative, const QString &text)
    {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    QString read(const QString &relative) const
    {
        QFile f(path(relative));
        // A missing file reads as an empty string, so a comparison with expected text fails
        // instead of ending the test.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Every file below the root with its size and modification time.
    QStringList snapshot() const
    {
        QStringList files;
        // Folders and hidden entries are included, so a newly created config folder would show up
        // as well as a changed file.
        QDirIterator it(root.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files.append(QStringLiteral("%1 %2 %3").arg(it.filePath()).arg(it.fileInfo().size())
                             .arg(it.fileInfo().lastModified().toMSecsSinceEpoch()));
        }
        // QDirIterator promises no order, so two snapshots can be compared only once sorted.
        files.sort();
        return files;
    }

    // The button's items: "name|tag", and the selected one's name.
    static QStringList items(const RBApplicationSelectorButton &button)
    {
        QStringList out;
        for (int i = 0; i < button.count(); ++i)
            out.append(button.itemText(i) + "|" + button.itemData(i, RBApplicationSelectorButton::TagRole).toString());
        return out;
    }

    static QString gioDefault()
    {
        const ToolResult gio = runTool("gio", {"mime", "x-scheme-handler/irc"});
        // gio lists the registered applications after the default; the first line is the one that
        // names the default.
        return QString::fromUtf8(gio.out).section('\n', 0, 0);
    }

    // Members are destroyed in reverse order, so the folder is deleted last, after the environment
    // object whose variables point into it.
    QTemporaryDir root;
    ScopedEnv env;
    IrcDelegate delegate;
};

TEST_F(SchemeHandlers, HandlersInFolderOrderWithTheDefaultMarked)
{
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/irc=missing.desktop;kde-chat.desktop;\n");
    const RBURLSchemeHandlers handlers;
    EXPECT_EQ(handlers.scheme(), "irc");
    // Folder order decides, not the name: Zeta comes first because it is in the user's folder. The
    // system copy of Zeta, the hidden entry and the one without the scheme are left out.
    EXPECT_EQ(handlers.installedApplicationIdentifiers(),
              (QStringList{"zeta-irc.desktop", "alpha.desktop", "kde-chat.desktop", "beta.desktop"}));
    EXPECT_EQ(handlers.defaultApplicationIdentifier(), "kde-chat.desktop") << "a missing default is passed over";
    EXPECT_EQ(handlers.defaultApplicationPath(), path("sys1/applications/kde/chat.desktop"));
    EXPECT_EQ(RBURLSchemeHandlers::identifierForPath(path("sys1/applications/kde/chat.desktop")), "kde-chat.desktop");
    EXPECT_EQ(RBURLSchemeHandlers::pathOfApplicationWithIdentifier("zeta-irc.desktop"),
              path("data/applications/zeta-irc.desktop"));

    RBApplicationSelectorButton button;
    // The tag after the bar is 1 for the default application and 0 for the others.
    EXPECT_EQ(items(button), (QStringList{"Zeta|0", "Alpha|0", "KDE Chat|1", "Beta|0"}));
    EXPECT_EQ(button.currentText(), "KDE Chat");
    EXPECT_EQ(button.currentData(RBApplicationSelectorButton::PathRole).toString(),
              path("sys1/applications/kde/chat.desktop"));
    EXPECT_EQ(button.iconSize(), QSize(16, 16));

    // A default that does not list the scheme still joins the list, last.
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/irc=notirc.desktop\n");
    // This is the same object as before the list was rewritten, so the default is read again on
    // each call and not kept from construction.
    EXPECT_EQ(handlers.installedApplicationIdentifiers().last(), "notirc.desktop");
    EXPECT_EQ(gioDefault(), QString::fromUtf8("Default application for “x-scheme-handler/irc”: notirc.desktop"));
}

TEST_F(SchemeHandlers, DefaultMatchesIgnoringCase)
{
    struct Case
    {
        const char *id;
        const char *defaultId;
        bool marked;
    };
    // Case is ignored on either side, but the whole identifier must match: "beta2.desktop" does
    // not mark "beta.desktop". An empty default marks nothing.
    const Case cases[] = {
        {"Beta.desktop", "beta.desktop", true},
        {"beta.desktop", "BETA.DESKTOP", true},
        {"beta.desktop", "beta2.desktop", false},
        {"beta.desktop", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RBApplicationSelectorButton::isDefault(c.id, c.defaultId), c.marked) << c.id << " " << c.defaultId;
}

// A choice writes the user's mimeapps.list, keeping every other line, and
// the desktop's tools then name the same default.
TEST_F(SchemeHandlers, ChoiceWritesMimeappsListTheToolsRead)
{
    // A comment, other groups and another default surround the irc line, so a writer that rebuilt
    // the file or dropped unknown lines would fail the exact comparison below.
    const QString before = "# kept\n[Added Associations]\ntext/plain=notirc.desktop;\n\n"
                           "[Default Applications]\ntext/html=alpha.desktop;\nx-scheme-handler/irc=alpha.desktop;\n"
                           "\n[Removed Associations]\nimage/png=zeta-irc.desktop;\n";
    write("config/mimeapps.list", before);
    RBApplicationSelectorButton button;
    EXPECT_EQ(button.currentText(), "Alpha");
    const int beta = button.findText("Beta");
    ASSERT_GE(beta, 0);
    button.setCurrentIndex(beta);
    // Setting the index from code does not emit activated, which a combo box sends for a user's
    // choice, so the test emits it itself to trigger the write.
    emit button.activated(beta);

    QString expected = before;
    expected.replace("x-scheme-handler/irc=alpha.desktop;", "x-scheme-handler/irc=beta.desktop;");
    EXPECT_EQ(read("config/mimeapps.list"), expected);
    EXPECT_EQ(RBURLSchemeHandlers("irc").defaultApplicationIdentifier(), "beta.desktop");

    const ToolResult xdgMime = runTool("xdg-mime", {"query", "default", "x-scheme-handler/irc"});
    EXPECT_EQ(QString::fromUtf8(xdgMime.out).trimmed(), "beta.desktop");
    EXPECT_EQ(gioDefault(), QString::fromUtf8("Default application for “x-scheme-handler/irc”: beta.desktop"));

    // A list without the group gets it at the end.
    write("config/mimeapps.list", "[Added Associations]\ntext/plain=notirc.desktop;\n");
    // The return value is the default read back after writing, not an echo of the argument; the
    // two differ when a desktop-specific list takes precedence.
    EXPECT_EQ(RBURLSchemeHandlers("irc").setDefaultApplicationWithIdentifier("zeta-irc.desktop"), "zeta-irc.desktop");
    EXPECT_EQ(read("config/mimeapps.list"), "[Added Associations]\ntext/plain=notirc.desktop;\n\n"
                                            "[Default Applications]\nx-scheme-handler/irc=zeta-irc.desktop;\n");
    EXPECT_EQ(QString::fromUtf8(runTool("xdg-mime", {"query", "default", "x-scheme-handler/irc"}).out).trimmed(),
              "zeta-irc.desktop");
}

// The desktop's own list comes before the plain one, for us and for gio;
// writing still goes to the plain list, so the read-back names the desktop's.
TEST_F(SchemeHandlers, DesktopSpecificListWins)
{
    // The desktop's name is lower-cased to find its list: "GNOME" leads to "gnome-mimeapps.list".
    // SetUp had blanked this variable.
    env.set("XDG_CURRENT_DESKTOP", "GNOME");
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/irc=beta.desktop;\n");
    write("config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/irc=alpha.desktop;\n");
    const RBURLSchemeHandlers handlers("irc");
    EXPECT_EQ(handlers.defaultApplicationIdentifier(), "alpha.desktop");
    EXPECT_EQ(gioDefault(), QString::fromUtf8("Default application for “x-scheme-handler/irc”: alpha.desktop"));

    EXPECT_EQ(handlers.setDefaultApplicationWithIdentifier("zeta-irc.desktop"), "alpha.desktop");
    EXPECT_TRUE(read("config/mimeapps.list").contains("x-scheme-handler/irc=zeta-irc.desktop;"));
    EXPECT_EQ(read("config/gnome-mimeapps.list"), "[Default Applications]\nx-scheme-handler/irc=alpha.desktop;\n");
}

// With no default anywhere nothing is written and nothing is marked.
TEST_F(SchemeHandlers, NoDefaultTouchesNothing)
{
    // Modification times are part of the snapshot, so even rewriting a file with the same content
    // would normally be noticed.
    const QStringList files = snapshot();
    EXPECT_EQ(RBURLSchemeHandlers("irc").defaultApplicationIdentifier(), "");
    RBApplicationSelectorButton button;
    EXPECT_EQ(items(button), (QStringList{"Zeta|0", "Alpha|0", "KDE Chat|0", "Beta|0"}));
    // A combo box selects its first item by itself when filled, so the button has to clear the
    // selection; otherwise Zeta would look like the default.
    EXPECT_EQ(button.currentIndex(), -1);
    EXPECT_EQ(snapshot(), files);
    EXPECT_FALSE(QFile::exists(path("config/mimeapps.list")));
}

TEST_F(SchemeHandlers, WithoutSchemeTheButtonStaysAsItIs)
{
    RBApplicationDelegate::setCurrent(nullptr);
    messages.clear();
    // The handler is in place just while the button is constructed, which is when the message is
    // logged, and the previous one is restored before any check can fail.
    const QtMessageHandler old = qInstallMessageHandler(keepMessage);
    RBApplicationSelectorButton button;
    qInstallMessageHandler(old);
    EXPECT_EQ(button.count(), 0);
    EXPECT_TRUE(messages.contains("*** No URL scheme found. Canceling initialization.")) << qPrintable(messages.join('\n'));
    // With no delegate to ask, a handlers object has no scheme either and lists no applications,
    // although the entries are still on disk.
    EXPECT_TRUE(RBURLSchemeHandlers().installedApplicationIdentifiers().isEmpty());
}

} // namespace

} // namespace url_scheme_handlers_test
