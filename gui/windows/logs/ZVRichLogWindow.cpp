/*
 * Runs the single log viewer window and its two exports. Showing it asks the agent to save its
 * logs, reopens the store read-only, refills the tree and selects a requested line or the first
 * chat. From there the selection drives the rest: a chat fills the session list, a session starts
 * a page load, and pageReady makes populate() read and append the lines. Text export takes the
 * same route through a hidden second page, while the web archive is saved from the visible one.
 * What must survive between these asynchronous steps is kept in Private.
 */
#include "gui/windows/logs/ZVRichLogWindow.h"

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVWebViewDelegate.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/windows/logs/ZVLogSourceList.h"
#include "gui/windows/logs/ZVRichLogModels.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWidget>

#include <cstdio>
#include <memory>

Q_LOGGING_CATEGORY(lcLogViewer, "zerovan.gui.logviewer")

namespace {

// Set by shared() and cleared by the destructor, so existing() does not return a deleted viewer.
ZVLogViewer *g_viewer = nullptr;

// Renames `from` over `to` in one step (both in the same folder).
bool replaceFile(const QString &from, const QString &to)
{
    // QFile::rename() refuses a target that exists, whereas rename() on POSIX systems replaces it.
    // It takes bytes, hence encodeName().
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

struct ZVLogViewer::Private
{
    // Turns null if the window is deleted elsewhere. buildWindow() tests it before building, and
    // the view pointers below are set only there.
    QPointer<QWidget> window;
    ZVLogSourceList *outline = nullptr;
    ZVLogTreeModel *tree = nullptr;
    QTableView *sessions = nullptr;
    ZVLogSessionModel *sessionModel = nullptr;
    ZVBaseWebView *logWebView = nullptr;
    ZVBaseWebView *plainTextWebView = nullptr;
    // Null until reopenStore() has opened one, and again when opening fails, so users test it
    // first.
    std::unique_ptr<RBLogStore> store;

    // Identifier of the session populate() last put on the page. Clearing it makes reloadLogView()
    // load a selected session again even though the selection did not change.
    QString displayedSession;
    // True only while populate() hands the lines to the page.
    bool logLoading = false;
    // Each showing has a number; a late answer to an older one does nothing.
    quint64 showing = 0;
    // True from the request to the agent until refreshAndShow() takes over. It stops a second
    // showing from starting meanwhile, and lets only the first of reply and timeout through.
    bool waitingForSave = false;
    // A line asked for before the store was refreshed: selected after it.
    QString pendingLine;
    // A line to scroll to once the page shows its session.
    QString scrollTarget;
    // Set by exportLogAsText() and used up by populatePlain(), so that a pageReady without an
    // export behind it does nothing.
    bool plainExportPending = false;
};

ZVLogViewer::ZVLogViewer() : d(new Private) {}

ZVLogViewer::~ZVLogViewer()
{
    if (g_viewer == this)
        g_viewer = nullptr;
    // Deleting the window takes the views in it along. The two models are children of the viewer,
    // not of the window, and go later with the QObject base.
    delete d->window.data();
    delete d;
}

ZVLogViewer *ZVLogViewer::shared()
{
    if (!g_viewer)
        g_viewer = new ZVLogViewer; // lives as long as the program
    return g_viewer;
}

// Null until shared() has been called. For callers that must not create a viewer just by asking.
ZVLogViewer *ZVLogViewer::existing()
{
    return g_viewer;
}

void ZVLogViewer::install(ZVWindowServices *services)
{
    // The first function toggles the window. The second reports the viewer only while it is
    // visible, so a hidden window counts as not open.
    services->registerEditor(QStringLiteral("ZVLogViewer"),
                             {[](QObject *) { shared()->showLogViewer(); },
                              []() -> QObject * {
                                  ZVLogViewer *viewer = existing();
                                  return viewer && viewer->isVisible() ? viewer : nullptr;
                              }});
    services->onOpenLogLine = [](const QString &uniqueIdentifier) { shared()->openLogLine(uniqueIdentifier); };
}

void ZVLogViewer::reloadLogViewIfOpen()
{
    ZVLogViewer *viewer = existing();
    if (!viewer || !viewer->d->window)
        return;
    // Without this the selected session would equal the displayed one and reloadLogView() would
    // skip the load.
    viewer->d->displayedSession.clear();
    viewer->reloadLogView();
}

// --- accessors ---------------------------------------------------------------------------------

bool ZVLogViewer::isVisible() const { return d->window && d->window->isVisible(); }
QWidget *ZVLogViewer::window() const { return d->window; }
ZVLogSourceList *ZVLogViewer::logOutlineView() const { return d->outline; }
QTableView *ZVLogViewer::sessionTableView() const { return d->sessions; }
ZVBaseWebView *ZVLogViewer::logWebView() const { return d->logWebView; }
ZVBaseWebView *ZVLogViewer::plainTextWebView() const { return d->plainTextWebView; }
ZVLogTreeModel *ZVLogViewer::treeModel() const { return d->tree; }
ZVLogSessionModel *ZVLogViewer::sessionModel() const { return d->sessionModel; }
RBLogStore *ZVLogViewer::store() const { return d->store.get(); }
QString ZVLogViewer::displayedSession() const { return d->displayedSession; }
bool ZVLogViewer::logLoading() const { return d->logLoading; }

// --- the window --------------------------------------------------------------------------------

void ZVLogViewer::buildWindow()
{
    // Entry points call this freely: once the window exists it does nothing. The new window stays
    // hidden until expandAndSelect() or doSelectLogLine() shows it.
    if (d->window)
        return;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("logViewer"));
    window->setWindowTitle(QStringLiteral("Logs"));
    window->resize(900, 600);
    RBWindowPlacement::manage(window, QStringLiteral("Logs"));
    d->window = window;

    d->outline = new ZVLogSourceList;
    d->outline->setObjectName(QStringLiteral("logOutlineView"));
    d->outline->setHeaderHidden(true);
    // A view does not take ownership of its model, so the viewer is made the parent.
    d->tree = new ZVLogTreeModel(this);
    d->outline->setModel(d->tree);

    d->sessions = new QTableView;
    d->sessions->setObjectName(QStringLiteral("sessionTableView"));
    d->sessionModel = new ZVLogSessionModel(this);
    d->sessions->setModel(d->sessionModel);
    d->sessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->sessions->setSelectionMode(QAbstractItemView::SingleSelection);
    d->sessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->sessions->verticalHeader()->hide();
    d->sessions->horizontalHeader()->setStretchLastSection(true);
    d->sessions->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    d->sessions->setWordWrap(false);
    d->sessions->setShowGrid(false);

    d->logWebView = new ZVBaseWebView;
    d->logWebView->setObjectName(QStringLiteral("logWebView"));
    // Not shown: renders a session with the plain style for the text export.
    d->plainTextWebView = new ZVBaseWebView(window);
    d->plainTextWebView->setObjectName(QStringLiteral("plainTextWebView"));
    d->plainTextWebView->hide();

    auto *exportText = new QPushButton(QStringLiteral("Export as Text…"));
    exportText->setObjectName(QStringLiteral("exportLogAsText"));
    auto *exportArchive = new QPushButton(QStringLiteral("Export as Web Archive…"));
    exportArchive->setObjectName(QStringLiteral("exportLogAsHTML"));
    connect(exportText, &QPushButton::clicked, this, &ZVLogViewer::exportLogAsText);
    connect(exportArchive, &QPushButton::clicked, this, &ZVLogViewer::exportLogAsHTML);

    auto *right = new QSplitter(Qt::Vertical);
    right->addWidget(d->sessions);
    right->addWidget(d->logWebView);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 3);
    right->setSizes({150, 400});
    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(d->outline);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 4);
    split->setSizes({200, 700});
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(exportText);
    buttons->addWidget(exportArchive);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    // Connected only after setModel(), because that call gives the view a new selection model and
    // connections to the earlier one would be lost.
    connect(d->outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVLogViewer::chatSelectionChanged);
    connect(d->sessions->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVLogViewer::sessionSelectionChanged);
    // The readiness rule of style pages: populated once a load passed it.
    connect(d->logWebView, &ZVBaseWebView::pageReady, this, &ZVLogViewer::populate);
    connect(d->plainTextWebView, &ZVBaseWebView::pageReady, this, &ZVLogViewer::populatePlain);
}

// --- showing ----------------------------------------------------------------------------------

void ZVLogViewer::showLogViewer()
{
    // Acts as a toggle: a second call hides the window, and the views and the open store stay for
    // the next showing.
    if (isVisible()) {
        d->window->hide();
        return;
    }
    doShowLogViewer();
}

void ZVLogViewer::doShowLogViewer()
{
    if (isVisible() || d->waitingForSave)
        return;
    buildWindow();
    const quint64 showing = ++d->showing;
    // Set before the request goes out, because refreshAndShow() ignores a reply that finds the
    // flag unset.
    d->waitingForSave = true;
    QPointer<ZVLogViewer> self(this);
    const bool asked = ZVUIGlobals::sendToAgent("saveLogs", {}, [self, showing](const QVariant &) {
        if (self)
            self->refreshAndShow(showing);
    });
    // With no agent there will be no reply, so the store is read at once instead of after the
    // timeout.
    if (!asked) {
        qCInfo(lcLogViewer) << "no agent to save the logs; showing them as last saved";
        refreshAndShow(showing);
        return;
    }
    ZVDelayScheduler::shared()->schedule(this, SaveWaitSeconds, QStringLiteral("logViewerSaveWait"),
                                         [this, showing] {
                                             // The same test as in refreshAndShow(), made here too
                                             // so that the message is logged only when the reply
                                             // really is late.
                                             if (d->waitingForSave && d->showing == showing) {
                                                 qCInfo(lcLogViewer) << "the agent did not save the logs in time";
                                                 refreshAndShow(showing);
                                             }
                                         });
}

void ZVLogViewer::refreshAndShow(quint64 showing)
{
    // Reply and timeout both end here, and the first clears the flag. Say showing 3 timed out and
    // its reply comes late: the flag is unset and nothing happens. If showing 4 is waiting by
    // then, the flag is set again but 3 differs from 4, so the reply still does nothing.
    if (!d->waitingForSave || d->showing != showing)
        return;
    d->waitingForSave = false;
    reopenStore();
    d->displayedSession.clear();
    reloadLogView();
    ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("logViewerExpand"), [this] { expandAndSelect(); });
}

void ZVLogViewer::reopenStore()
{
    // Drop every handle on the old connection before it closes.
    d->outline->selectionModel()->clearSelection();
    // The session model holds a plain pointer to the store, so it has to let go before the store
    // is reset below.
    d->sessionModel->reload(nullptr, ZVLogChat());
    d->tree->reload(nullptr);
    d->store.reset();
    // Only the agent makes the store: without its folder there is nothing to read.
    if (QFileInfo(ZVStyleExtensions::logsFolder()).isDir()) {
        auto store = std::make_unique<RBLogStore>();
        // If opening fails, the store stays null and the tree reload below leaves the list empty.
        if (store->openReadOnly())
            d->store = std::move(store);
    }
    d->tree->reload(d->store.get());
}

void ZVLogViewer::expandAndSelect()
{
    if (!d->window)
        return;
    // The reload has collapsed the tree. Networks are expanded first so that their chats are among
    // the visible rows, which both the default choice below and selectChat() walk through.
    for (int row = 0; row < d->tree->rowCount(); ++row)
        d->outline->expand(d->tree->index(row, 0));
    const QString line = d->pendingLine;
    // Taken and cleared together, so the next showing does not jump to the same line again.
    d->pendingLine.clear();
    if (!line.isEmpty()) {
        doSelectLogLine(line);
    } else {
        // Row 1: the first chat of the first network.
        const QModelIndexList rows = d->outline->visibleRows();
        if (rows.size() > 1)
            d->outline->selectionModel()->setCurrentIndex(rows.at(1), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
    }
    d->window->show();
    d->window->raise();
    d->window->activateWindow();
}

void ZVLogViewer::openLogLine(const QString &uniqueIdentifier)
{
    if (isVisible()) {
        ZVDelayScheduler::shared()->schedule(this, 0, QStringLiteral("logViewerSelectLine"),
                                             [this, uniqueIdentifier] { doSelectLogLine(uniqueIdentifier); });
        return;
    }
    // Selected once the refreshed store is in, so the line wins over the first chat.
    d->pendingLine = uniqueIdentifier;
    // If a showing is already waiting for the agent, this call returns at once, and that showing
    // picks up the pending line in expandAndSelect().
    doShowLogViewer();
}

bool ZVLogViewer::selectChat(const QString &chatIdentifier)
{
    // Already chosen: its sessions stay as they are.
    const QModelIndexList chosen = d->outline->selectionModel()->selectedRows();
    if (chosen.size() == 1)
        if (const ZVLogTreeItem *item = ZVLogTreeModel::itemForIndex(chosen.first());
            item && !item->isNetwork() && item->uniqueIdentifier() == chatIdentifier)
            return true;
    // From here the old choice is gone even if the chat is not found. The caller then gets false
    // and an outline with nothing selected.
    d->outline->selectionModel()->clearSelection();
    for (const QModelIndex &row : d->outline->visibleRows()) {
        const ZVLogTreeItem *item = ZVLogTreeModel::itemForIndex(row);
        if (item && !item->isNetwork() && item->uniqueIdentifier() == chatIdentifier) {
            // The selection signal runs chatSelectionChanged() before this call returns, so the
            // session model already holds this chat's sessions when doSelectLogLine() looks for
            // its row.
            d->outline->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
            d->outline->scrollTo(row);
            return true;
        }
    }
    return false;
}

void ZVLogViewer::doSelectLogLine(const QString &uniqueIdentifier)
{
    buildWindow();
    // Without a store the location stays null. The steps below are then skipped, and the window is
    // still brought to the front.
    const RBLogStore::LineLocation found =
        d->store ? d->store->locateLine(uniqueIdentifier) : RBLogStore::LineLocation();
    if (!found.line.isNull() && !found.chat.isNull()) {
        const QString session = found.session.uniqueIdentifier();
        if (selectChat(found.chat.uniqueIdentifier())) {
            const int row = d->sessionModel->rowOfSession(session);
            if (row >= 0) {
                // The page may still be loading that session: it scrolls once it shows it.
                const bool shown = d->displayedSession == session && !d->logLoading;
                d->sessions->selectionModel()->setCurrentIndex(
                    d->sessionModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                d->sessions->scrollTo(d->sessionModel->index(row, 0));
                // Selecting the row that is already selected emits no signal, so no load would
                // follow to use up scrollTarget. A session already on the page is therefore
                // scrolled directly, and in the other case the target waits for populate().
                if (shown && d->displayedSession == session) {
                    QPointer<ZVBaseWebView> view(d->logWebView);
                    ZVDelayScheduler::shared()->schedule(this, 0.2, QStringLiteral("logViewerScrollTo"),
                                                         [view, uniqueIdentifier] {
                                                             if (view)
                                                                 view->scrollToPost(uniqueIdentifier);
                                                         });
                } else {
                    d->scrollTarget = uniqueIdentifier;
                }
            }
        }
    }
    d->window->show();
    d->window->raise();
    d->window->activateWindow();
}

// --- the lists and the page --------------------------------------------------------------------

void ZVLogViewer::chatSelectionChanged()
{
    // Stays null when nothing or a network is selected, which makes the reload below empty the
    // session list.
    ZVLogChat chat;
    const QModelIndexList rows = d->outline->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        if (const ZVLogTreeItem *item = ZVLogTreeModel::itemForIndex(rows.first()); item && !item->isNetwork())
            chat = ZVLogChat(item->object());
    // The reset clears the session list's selection without a signal. Choosing row 0 afterwards
    // therefore counts as a change and starts the page load. An empty list has no row to choose,
    // so sessionSelectionChanged() is called directly to replace the old chat's page.
    d->sessionModel->reload(d->store.get(), chat);
    // As a list of sessions would: the newest is chosen.
    if (d->sessionModel->rowCount() > 0)
        d->sessions->selectionModel()->setCurrentIndex(d->sessionModel->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        sessionSelectionChanged();
}

void ZVLogViewer::sessionSelectionChanged()
{
    loadLog();
}

void ZVLogViewer::loadLog()
{
    // Only starts the load. The lines are read later in populate(), from whatever session is
    // selected by then, so after several quick changes the page gets the last one.
    d->logLoading = false;
    d->logWebView->loadLog();
}

void ZVLogViewer::reloadLogView()
{
    if (!d->window)
        return;
    const QModelIndexList rows = d->sessions->selectionModel()->selectedRows();
    const QString selected =
        rows.isEmpty() ? QString() : d->sessionModel->sessionAt(rows.last().row()).uniqueIdentifier();
    // With no session selected both are empty once displayedSession was cleared, and nothing is
    // loaded.
    if (selected != d->displayedSession)
        loadLog();
}

// Empty for no selection, no store or a failed read. The identifier is written before those
// returns, so populate() records a session as displayed even when its lines could not be read.
QVariantList ZVLogViewer::selectedSessionRecords(QString *sessionIdentifier)
{
    const QModelIndexList rows = d->sessions->selectionModel()->selectedRows();
    const ZVLogSession session = rows.isEmpty() ? ZVLogSession() : d->sessionModel->sessionAt(rows.last().row());
    if (sessionIdentifier)
        *sessionIdentifier = session.uniqueIdentifier();
    if (session.isNull() || !d->store)
        return {};
    // A busy or damaged file shows what it gave; the next showing reads again.
    const auto lines = d->store->readLines(session);
    if (!lines) {
        qCWarning(lcLogViewer).noquote() << "The session's lines could not be read:" << d->store->lastError();
        return {};
    }
    return ZVLogViewerRecords::pageRecords(std::move(*lines));
}

void ZVLogViewer::appendAll(ZVBaseWebView *view, const QVariantList &records)
{
    // Every line of the session (no chat buffer limit), one JSON array per batch.
    view->sendHeldCalls();
    for (qsizetype first = 0; first < records.size(); first += PageBatch) {
        QJsonArray calls;
        // Cuts the last batch to what is left. If PageBatch were 100, 250 records would go out as
        // 0 to 99, 100 to 199 and 200 to 249. With no records the loop does not run at all.
        const qsizetype end = qMin<qsizetype>(records.size(), first + PageBatch);
        for (qsizetype i = first; i < end; ++i)
            calls.append(ZVBaseWebView::callWithArgument(QStringLiteral("appendMessage"),
                                                         ZVBaseWebView::arrayForContent(records.at(i).toMap())));
        view->page()->runJavaScript(ZVBaseWebView::scriptForCalls(calls), QWebEngineScript::MainWorld);
    }
    view->scrollToBottomIgnoringPosition();
}

void ZVLogViewer::populate()
{
    ZVWebViewDelegate::shared()->initWebView(d->logWebView);
    QString session;
    const QVariantList records = selectedSessionRecords(&session);
    // Set before the target is handled below, and from here on reloadLogView() takes this session
    // as shown.
    d->displayedSession = session;
    d->logLoading = true;
    appendAll(d->logWebView, records);
    d->logLoading = false;
    d->logWebView->notifyLoaded();
    const QString target = d->scrollTarget;
    // Cleared on every load, so a target is tried once and does not move a page opened later.
    d->scrollTarget.clear();
    if (!target.isEmpty()) {
        QPointer<ZVBaseWebView> view(d->logWebView);
        ZVDelayScheduler::shared()->schedule(this, 0.2, QStringLiteral("logViewerScrollTo"), [view, target] {
            if (view)
                view->scrollToPost(target);
        });
    }
    // The page runs its scripts in order: this answers after the lines are in.
    QPointer<ZVLogViewer> self(this);
    d->logWebView->sendHeldCalls();
    d->logWebView->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                         [self](const QVariant &) {
                                             if (self)
                                                 emit self->logPopulated();
                                         });
}

// --- exports ----------------------------------------------------------------------------------

void ZVLogViewer::exportLogAsText()
{
    // The steps are chained by signals: the plain style loads, pageReady calls populatePlain(),
    // the page returns its text, and only then is a file name asked for. The flag has to be set
    // before the load starts.
    buildWindow();
    d->plainExportPending = true;
    d->plainTextWebView->loadPlainStyle();
}

void ZVLogViewer::populatePlain()
{
    if (!d->plainExportPending)
        return;
    // Cleared first, so one request leads to one export even if the page becomes ready again.
    d->plainExportPending = false;
    appendAll(d->plainTextWebView, selectedSessionRecords());
    QPointer<ZVLogViewer> self(this);
    // The text arrives later through the callback, by which time the viewer may be gone, hence the
    // guarded pointer.
    d->plainTextWebView->text([self](const QString &text) {
        if (!self)
            return;
        const std::optional<QString> chosen =
            ZVPrompter::chooseSaveFile(QStringLiteral("Export as Text"), {}, self->exportBaseName() + QStringLiteral(".txt"));
        if (!chosen || chosen->isEmpty()) {
            // An empty path tells listeners that the export ended without a file, whether
            // cancelled or failed.
            emit self->exportFinished(QString());
            return;
        }
        QString error;
        if (!RBAtomicFile::write(*chosen, text.toUtf8(), &error)) {
            qCWarning(lcLogViewer).noquote() << "The log could not be exported:" << error;
            emit self->exportFinished(QString());
            return;
        }
        emit self->exportFinished(*chosen);
    });
}

QString ZVLogViewer::selectedChatName() const
{
    if (!d->outline)
        return {};
    const QModelIndexList rows = d->outline->selectionModel()->selectedRows();
    const ZVLogTreeItem *item = rows.isEmpty() ? nullptr : ZVLogTreeModel::itemForIndex(rows.first());
    return item && !item->isNetwork() ? item->name() : QString();
}

// Joins the chat's name, a space and the local day the session began, then makes the result fit to
// be a file name. A chat "a/b" becomes "a_b" followed by the day. With neither chat nor session
// the result is "Log".
QString ZVLogViewer::exportBaseName() const
{
    QString name = selectedChatName();
    const QModelIndexList rows = d->sessions ? d->sessions->selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty()) {
        const QDateTime start = d->sessionModel->sessionAt(rows.last().row()).startDate();
        if (start.isValid())
            name += QLatin1Char(' ') + start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    }
    // A chat's name is the peer's text: never a path.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A null character would end the path early once it is passed on as a C string.
    name.remove(QChar(0));
    name = name.trimmed();
    // A leading dot would hide the file on Unix systems: ".notes" becomes "Log.notes". The same
    // step names a file that would have no name.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("Log"));
    // Counts UTF-16 units, and the callers add the extension afterwards.
    return name.left(200);
}

// "chat" becomes "chat.mhtml" and "chat.mhtml" stays. The comparison minds case, so "chat.MHTML"
// gets the ending added as well.
QString ZVLogViewer::archiveFileName(const QString &chosen)
{
    return chosen.endsWith(QLatin1String(".mhtml")) ? chosen : chosen + QStringLiteral(".mhtml");
}

void ZVLogViewer::exportLogAsHTML()
{
    buildWindow();
    const std::optional<QString> chosen = ZVPrompter::chooseSaveFile(QStringLiteral("Export as Web Archive"), {},
                                                                     exportBaseName() + QStringLiteral(".mhtml"));
    if (!chosen || chosen->isEmpty()) {
        emit exportFinished(QString());
        return;
    }
    const QString target = archiveFileName(*chosen);
    // Written beside the target under a temporary name, then renamed over it.
    QTemporaryFile temporary(QFileInfo(target).absolutePath() + QStringLiteral("/.XXXXXX.mhtml"));
    if (!temporary.open()) {
        qCWarning(lcLogViewer).noquote() << "The log could not be exported:" << temporary.errorString();
        emit exportFinished(QString());
        return;
    }
    const QString partial = temporary.fileName();
    // The page is written after this function has returned and the local object is gone, so its
    // destructor must not remove the file. From here the download handler removes it on failure or
    // renames it on success.
    temporary.setAutoRemove(false);
    temporary.close();

    QWebEngineProfile *profile = d->logWebView->page()->profile();
    QPointer<ZVLogViewer> self(this);
    // The handler has to disconnect itself, but its connection is known only once connect() has
    // returned. The shared holder is captured first and filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(profile, &QWebEngineProfile::downloadRequested, this,
                          [self, connection, partial, target](QWebEngineDownloadRequest *download) {
                              // The signal belongs to the profile and reports downloads of all its
                              // pages. Only a page save to this export's own temporary path is
                              // taken, and the rest are left alone.
                              if (!download->isSavePageDownload() ||
                                  QDir::cleanPath(download->downloadDirectory() + QLatin1Char('/') +
                                                  download->downloadFileName()) != QDir::cleanPath(partial))
                                  return;
                              QObject::disconnect(*connection);
                              download->accept();
                              QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, self,
                                               [self, download, partial, target] {
                                                   if (!self || !download->isFinished())
                                                       return;
                                                   // The rename runs only after a completed download,
                                                   // so until then an existing file under the target
                                                   // name keeps its content. If either step fails, the
                                                   // partial file is removed.
                                                   const bool ok = download->state() ==
                                                                       QWebEngineDownloadRequest::DownloadCompleted &&
                                                                   replaceFile(partial, target);
                                                   if (!ok) {
                                                       QFile::remove(partial);
                                                       qCWarning(lcLogViewer).noquote()
                                                           << "The log could not be exported:"
                                                           << download->interruptReasonString();
                                                   }
                                                   emit self->exportFinished(ok ? target : QString());
                                               });
                          });
    // The archive's title is the chat's, not the style's.
    const QString title = selectedChatName();
    d->logWebView->sendHeldCalls();
    QPointer<QWebEnginePage> page(d->logWebView->page());
    // JSON does the quoting, so quotes or backslashes in a name cannot end the script's string. A
    // name a"b gives document.title = ["a\"b"][0]; and the array is there because a JSON document
    // in Qt holds an array or an object, not a bare string.
    const QString setTitle = QStringLiteral("document.title = %1[0];")
                                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{title}).toJson(QJsonDocument::Compact)));
    // Saving waits for the script's answer, so the new title is in the archive. An empty title
    // runs a harmless "0" just to reach the same callback. The application world has its own
    // script variables but shares the document, so setting the title there works.
    page->runJavaScript(title.isEmpty() ? QStringLiteral("0") : setTitle, QWebEngineScript::ApplicationWorld,
                        [page, partial](const QVariant &) {
                            if (page)
                                page->save(partial, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
                        });
}
