#pragma once
// The log viewer: a window over the agent's rich log store with the
// networks and their chats, the chosen chat's sessions (newest first) and a
// page that shows the chosen session with the current style's log page. It
// only reads the store (its own read-only connection); each showing first
// asks the agent to save its pending lines, then reopens the store. It can
// export the shown session as plain text or as a web archive (MHTML), and
// others can open it at one line (openLogLine).
//
// The page gets the lines as data only: one JSON array per batch, every
// text escaped by the page's own message rule, and no bridge object.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class QTableView;
class QWidget;
class RBLogStore;
class ZVBaseWebView;
class ZVLogSessionModel;
class ZVLogSourceList;
class ZVLogTreeModel;
class ZVWindowServices;

class ZVLogViewer : public QObject
{
    Q_OBJECT
public:
    // How long a showing waits for the agent's save before it opens on the
    // store as last saved.
    static constexpr double SaveWaitSeconds = 5.0;
    // Lines handed to the page per script.
    static constexpr int PageBatch = 500;

    ZVLogViewer();
    ~ZVLogViewer() override;

    // Made on first use; lives as long as the program.
    static ZVLogViewer *shared();
    // The viewer when it was ever made, else null.
    static ZVLogViewer *existing();
    // Registers the editor "ZVLogViewer" and the handler that opens a line.
    static void install(ZVWindowServices *services);
    // After a style change: forgets the shown session and loads the page
    // again; nothing when the viewer was never opened.
    static void reloadLogViewIfOpen();

    // Hides a visible viewer, else shows it (doShowLogViewer).
    void showLogViewer();
    // Asks the agent to save, then reopens the store and shows the window.
    // Without a link, or with no answer within SaveWaitSeconds, it opens on
    // the store as last saved. Nothing while the window is visible.
    void doShowLogViewer();
    // Shows the viewer at the line with that identifier: its chat and
    // session selected, the page scrolled to it.
    void openLogLine(const QString &uniqueIdentifier);
    void doSelectLogLine(const QString &uniqueIdentifier);
    // Loads the page again when the chosen session is not the one shown.
    void reloadLogView();
    // Saves the chosen session as the plain style's text (UTF-8) / the page
    // as MHTML, each where a save panel says.
    void exportLogAsText();
    void exportLogAsHTML();
    void printLog() {}

    bool isVisible() const;
    QWidget *window() const;
    ZVLogSourceList *logOutlineView() const;
    QTableView *sessionTableView() const;
    ZVBaseWebView *logWebView() const;
    ZVBaseWebView *plainTextWebView() const;
    ZVLogTreeModel *treeModel() const;
    ZVLogSessionModel *sessionModel() const;
    // The store the lists read (null when there is none).
    RBLogStore *store() const;
    // The identifier of the session the page shows.
    QString displayedSession() const;
    bool logLoading() const;

    // The file name an MHTML export is written to.
    static QString archiveFileName(const QString &chosen);
    // The selected chat's name ("" without one), and the name an export
    // proposes: the chat and the session's day ("#a 2026-03-01"), safe as a
    // file name.
    QString selectedChatName() const;
    QString exportBaseName() const;

signals:
    // The page shows the chosen session's lines.
    void logPopulated();
    // An export finished: the written file, or empty when nothing was written.
    void exportFinished(const QString &path);

private:
    void buildWindow();
    void refreshAndShow(quint64 showing);
    void reopenStore();
    void expandAndSelect();
    void chatSelectionChanged();
    void sessionSelectionChanged();
    void loadLog();
    void populate();
    void populatePlain();
    void appendAll(ZVBaseWebView *view, const QVariantList &records);
    QVariantList selectedSessionRecords(QString *session = nullptr);
    bool selectChat(const QString &chatIdentifier);

    struct Private;
    Private *d;
};
