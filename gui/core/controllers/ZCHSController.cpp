/*
 * Keeps the lists of highlights and stars, shows one of them at a time on a web page, and answers
 * the page's requests. Changes to the lists refresh the footer through listsChanged() and then
 * append to the page or reload it. reload() only starts a load; the page reports back through its
 * listener, and populate() then fills it and sets m_populated, until which additions are not
 * appended. A tab change travels through the stored preference to loadPreferences(), the one place
 * that sets m_selectedGlobalMode. Requests name a line by its msgID, which is looked up in the
 * chats first, then in the log or through the agent.
 */
#include "gui/core/controllers/ZCHSController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "core/interface/windows/RBWindowPlacement.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/logs/RBLogStore.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBResources.h"
#include "gui/chatview/ZCHSJSBridge.h"
#include "gui/chatview/ZVHSWindow.h"
#include "gui/core/base/ZVQuitWatch.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/base/ZVWebModule.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QSet>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcHS, "zerovan.gui.hs")

namespace {

// Both are preference keys. The mode is 0 for highlights and 1 for stars; showHS is written at
// quit and read at the next start.
const QString kMode = QStringLiteral("selectedGlobalMode");
const QString kShowHS = QStringLiteral("showHS");

// Moves (and if need be shrinks) a window so that all of it is on screen.
void keepOnScreen(QWidget *window)
{
    // A window placed where a screen no longer is (or half past its edge)
    // comes back whole onto the screen that holds most of it.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen attached there is nothing to measure against, so the window stays where it
    // is.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    if (available.contains(frame))
        return;
    // resize() takes the size without the window frame, while the screen limits apply to the size
    // with it. A 520x620 window in a 540x660 frame gives margins of 20x40, which are taken off
    // again below.
    const QSize margins = frame.size() - window->size();
    if (frame.width() > available.width() || frame.height() > available.height()) {
        window->resize(qMin(frame.width(), available.width()) - margins.width(),
                       qMin(frame.height(), available.height()) - margins.height());
        // The frame is read again because a minimum size can keep the window larger than was asked
        // for.
        frame = window->frameGeometry();
    }
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a frame 520
    // wide may start at 1919 - 520 + 1 = 1400 at most, and then ends exactly at 1919.
    frame.moveLeft(qBound(available.left(), frame.left(), available.right() - frame.width() + 1));
    frame.moveTop(qBound(available.top(), frame.top(), available.bottom() - frame.height() + 1));
    // For a top-level window move() takes the frame's corner, so no margin is added here.
    window->move(frame.topLeft());
}

// Records of stars and of highlights both carry their line's identifier under this key.
const QString kHighlightMsgIDKey = QStringLiteral("msgID");

// An image that is not found gives a null icon, and the tab then simply shows none.
QIcon tabImage(const QString &name)
{
    const QString path = RBResources::pathForResource(name, QStringLiteral("png"), QStringLiteral("images"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

// Keeps the order and drops whatever is not a map, so that only real records are appended to the
// page.
QVariantList recordsOf(const QVariantList &values)
{
    QVariantList records;
    for (const QVariant &value : values)
        if (value.typeId() == QMetaType::QVariantMap)
            records.append(value);
    return records;
}

// An entry that has no msgID reads as an empty string and would match an empty identifier.
// clickPost() and unstarPosts() therefore turn empty identifiers away before they search.
bool holdsLine(const QVariantList &lines, const QString &msgID)
{
    for (const QVariant &line : lines)
        if (line.toMap().value(kHighlightMsgIDKey).toString() == msgID)
            return true;
    return false;
}

// Without a connection controller the list is empty, so the loops over it do nothing.
QList<ZVAbstractChannel *> allChats()
{
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    return connections ? connections->allChannels() : QList<ZVAbstractChannel *>();
}

// The exception is caught for each chat, so that in unstarPosts() one failed call does not keep
// the remaining chats from being asked.
void tellTwin(ZVAbstractChannel *chat, const QString &msgID)
{
    try {
        if (ZVIPCProxy *twin = chat->counterpart())
            twin->call("removeStarOccurenceWithUUID:", {msgID});
    } catch (const std::exception &e) {
        qCWarning(lcHS) << "unstar request not sent:" << e.what();
    }
}

} // namespace

ZCHSController::ZCHSController(QObject *parent)
    : ZVAbstractHSController(parent), m_high0(tabImage(QStringLiteral("high0"))),
      m_high1(tabImage(QStringLiteral("high1"))), m_star0(tabImage(QStringLiteral("star0"))),
      m_star1(tabImage(QStringLiteral("star1")))
{
    // Set before any change arrives, so that listsChanged() has a text to compare with and signals
    // only a real difference.
    m_lastFooter = footerString();
    // The agent replaces both lists whole at every link: the page starts again.
    connect(this, &ZVAbstractHSController::highlightsChanged, this, [this] {
        listsChanged();
        scheduleReload();
    });
    connect(this, &ZVAbstractHSController::starsChanged, this, [this] {
        listsChanged();
        scheduleReload();
    });
    // Changes to single entries refresh only the footer here; the add and remove methods below
    // bring the page up to date themselves.
    connect(this, &RBObservable::valuesChangedAtIndexes, this, [this] { listsChanged(); });
}

// Deleting the window in the body, before the members go, lets the page go while the listener it
// was given still exists.
ZCHSController::~ZCHSController()
{
    // Widgets cannot outlive the application object: past it (the process
    // ending without an event loop's end) the window is left to the exit.
    if (QCoreApplication::instance())
        delete m_window.data();
}

ZCHSController *ZCHSController::sharedInstance() { return ZVUIGlobals::hsController(); }

QString ZCHSController::footerString() const
{
    // Each count chooses its own word: 1 highlight and 0 stars give "1 Highlight, 0 Stars".
    const auto counted = [](qsizetype n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    return counted(highlightCount(), "Highlight", "Highlights") + QStringLiteral(", ")
           + counted(starCount(), "Star", "Stars");
}

// The label exists only once the window is built, but the signal is sent without it too. It
// follows the text, so swapping one star for another, which leaves the counts alone, emits
// nothing.
void ZCHSController::listsChanged()
{
    const QString footer = footerString();
    if (m_footer)
        m_footer->setText(footer);
    if (footer != m_lastFooter) {
        m_lastFooter = footer;
        Q_EMIT footerStringChanged();
    }
}

// --- the window -------------------------------------------------------------------------------

bool ZCHSController::wasOpenAtQuit() { return RBUserDefaults::standardUserDefaults()->boolValue(kShowHS); }

void ZCHSController::awakeFromNib()
{
    // An existing window ends the call here, which also keeps the quit handler from being
    // registered a second time for it.
    if (m_window)
        return;
    buildWindow();
    reload();
    ZVQuitWatch::whenQuitting(this, [this] { saveWindowState(); });
    // The window is raised but not activated, so at start-up it does not ask for the keyboard
    // focus as show() does.
    if (RBUserDefaults::standardUserDefaults()->boolValue(kShowHS)) {
        m_window->show();
        keepOnScreen(m_window);
        m_window->raise();
    }
}

void ZCHSController::buildWindow()
{
    m_window = new ZVHSWindow([this] { tab(); });
    m_window->setWindowTitle(QStringLiteral("Highlights & Stars"));
    m_window->setObjectName(QStringLiteral("highlightsAndStars"));

    m_segments = new QTabBar(m_window);
    m_segments->setDrawBase(false);
    m_segments->setExpanding(false);
    m_segments->addTab(QString());
    m_segments->addTab(QString());
    m_segments->setTabToolTip(0, QStringLiteral("Highlights"));
    m_segments->setTabToolTip(1, QStringLiteral("Stars"));
    // Connected only after both tabs exist: adding the first tab to an empty QTabBar makes it
    // current and emits currentChanged, and segmentAction() would then write mode 0 over the
    // stored choice.
    connect(m_segments, &QTabBar::currentChanged, this, [this] { segmentAction(); });

    // A chat view without a chat: it tells this controller when its page is ready.
    struct PageListener : ZVChatPageListener
    {
        // A plain pointer is enough, since the controller owns the listener through
        // m_pageListener.
        ZCHSController *owner;
        explicit PageListener(ZCHSController *owner) : owner(owner) {}
        void chatPageIsReadyToPopulate() override { owner->populate(); }
    };
    m_pageListener = std::make_unique<PageListener>(this);
    std::unique_ptr<ZVChatPageSink> page = ZVWebModule::makeChatPage(m_pageListener.get());
    // The unique_ptr gives up the page here, and its life then follows its widget in the window.
    // m_pageWidget is a QPointer that turns null with the widget, so code after the set-up must go
    // through page() and not use m_page directly.
    m_page = page.release();
    m_pageWidget = m_page ? m_page->widget() : nullptr;
    if (m_page) {
        m_page->setIsConsole(false);
        m_pageWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_page->setBridge(ZCHSJSBridge::shared());
    }

    m_footer = new QLabel(footerString(), m_window);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(m_segments, 0, Qt::AlignHCenter);
    // Adding the widget to the layout makes it a child of the window. If no page could be made,
    // the stretch keeps the tabs at the top and the footer at the bottom.
    if (m_pageWidget)
        layout->addWidget(m_pageWidget, 1);
    else
        layout->addStretch(1);
    layout->addWidget(m_footer);
    // The default size comes before the placement is managed, so that it cannot overwrite a size
    // applied there.
    m_window->resize(520, 620);
    RBWindowPlacement::manage(m_window, QStringLiteral("Highlights & Stars"));
    // The preferences may have been loaded before the tabs existed, so the selected mode is put on
    // them now.
    applySegments();
}

void ZCHSController::show()
{
    if (!m_window)
        awakeFromNib();
    m_window->show();
    // Done after show(), because the frame's real size is known only once the window is on screen.
    keepOnScreen(m_window);
    m_window->raise();
    m_window->activateWindow();
}

void ZCHSController::toggle()
{
    // A window that is covered or minimised still counts as visible to Qt, so it is hidden here
    // and not brought to the front.
    if (m_window && m_window->isVisible())
        m_window->hide();
    else
        show();
}

void ZCHSController::saveWindowState()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // A window that was never built is stored as closed.
    defaults->setValue(kShowHS, bool(m_window && m_window->isVisible()));
    defaults->synchronize();
}

// --- tabs -------------------------------------------------------------------------------------

void ZCHSController::tab()
{
    if (!m_segments)
        return;
    // Changing the index emits currentChanged, which runs segmentAction(); it need not be called
    // here.
    m_segments->setCurrentIndex(m_segments->currentIndex() == 0 ? 1 : 0);
}

void ZCHSController::segmentAction()
{
    const int mode = m_segments && m_segments->currentIndex() != 0 ? 1 : 0;
    RBUserDefaults::standardUserDefaults()->setValue(kMode, mode);
    // Applied by the preferences' reload of this observer; without one
    // watching (before start-up) it is applied here.
    if (m_selectedGlobalMode != mode)
        loadPreferences({{kMode, mode}});
}

void ZCHSController::applySegments()
{
    if (!m_segments)
        return;
    // Without the blocker, setting the index would run segmentAction(), which writes the
    // preference and can lead back into loadPreferences() in the middle of this update.
    const QSignalBlocker quiet(m_segments);
    m_segments->setCurrentIndex(m_selectedGlobalMode == 0 ? 0 : 1);
    // The selected tab takes the image ending in 0 and the other the one ending in 1: in mode 1
    // the tabs show high1 and star0.
    m_segments->setTabIcon(0, m_selectedGlobalMode == 0 ? m_high0 : m_high1);
    m_segments->setTabIcon(1, m_selectedGlobalMode == 1 ? m_star0 : m_star1);
}

QVariantMap ZCHSController::defaults() const { return {{kMode, 0}}; }

void ZCHSController::loadPreferences(const QVariantMap &values)
{
    const int previous = m_selectedGlobalMode;
    // A missing value reads as 0, and any other number than 0 counts as 1, so the mode is never
    // outside 0 and 1.
    m_selectedGlobalMode = values.value(kMode).toInt() == 0 ? 0 : 1;
    applySegments();
    // The tabs are set again in any case, but the page is reloaded only for a new mode, so that an
    // unrelated preference change does not send it back to the start.
    if (m_selectedGlobalMode != previous) {
        Q_EMIT selectedGlobalModeChanged();
        reload();
    }
}

// --- the page ---------------------------------------------------------------------------------

void ZCHSController::reload()
{
    ZVChatPageSink *view = page();
    if (!view)
        return;
    qCInfo(lcHS) << "Reloading HS";
    // Cleared before the load begins: records that arrive meanwhile go only into the list, which
    // populate() reads whole, and so do not appear twice.
    m_populated = false;
    if (showsStars())
        view->loadS();
    else
        view->loadH();
}

// Gathers several changes into one load. When both lists are replaced in the same turn of the
// event loop, the second call finds the flag set and returns, and the page loads once.
void ZCHSController::scheduleReload()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before reload(), so that a change signalled during the reload can schedule
        // another.
        m_reloadPending = false;
        reload();
    });
}

void ZCHSController::populate()
{
    ZVChatPageSink *view = page();
    if (!view)
        return;
    view->initWebView();
    // The list is chosen by the mode at this moment, not by the one in force when the load began.
    view->appendMessages(showsStars() ? stars() : highlights(), true);
    view->scrollToBottomIgnoringPosition();
    view->callFunction(QStringLiteral("setReady"), {true});
    // Set last: from here on, additions go straight to the page.
    m_populated = true;
}

// --- the agent's pushes ---------------------------------------------------------------------

void ZCHSController::addStars(const QVariantList &records)
{
    if (records.isEmpty())
        return;
    // The base class stores the records first, because the footer counts the stored list.
    ZVAbstractHSController::addStars(records);
    listsChanged();
    // A page still loading gets the whole list when it is ready.
    if (showsStars() && m_populated && page())
        page()->appendMessages(recordsOf(records), true);
}

void ZCHSController::removeStars(const QVariantList &records)
{
    if (records.isEmpty())
        return;
    QSet<QString> identifiers;
    for (const QVariant &record : records)
        identifiers.insert(record.toMap().value(kHighlightMsgIDKey).toString());
    // The base class is handed the stored records and not the pushed ones, so a pushed record has
    // to agree with a star only in its msgID.
    QVariantList stored;
    for (const QVariant &star : stars())
        if (identifiers.contains(star.toMap().value(kHighlightMsgIDKey).toString()))
            stored.append(star);
    ZVAbstractHSController::removeStars(stored);
    listsChanged();
    if (showsStars())
        reload();
}

void ZCHSController::addHighlights(const QVariantList &records)
{
    if (records.isEmpty())
        return;
    ZVAbstractHSController::addHighlights(records);
    listsChanged();
    // Same rule as for stars with the test turned round: while the Stars tab is selected, new
    // highlights change only the list and the footer.
    if (!showsStars() && m_populated && page())
        page()->appendMessages(recordsOf(records), true);
}

void ZCHSController::removeHighlights(const QVariantList &records)
{
    if (records.isEmpty())
        return;
    // Unlike in removeStars(), the pushed records are passed on as they came.
    ZVAbstractHSController::removeHighlights(records);
    listsChanged();
    if (!showsStars())
        reload();
}

// --- the page's requests -------------------------------------------------------------------

ZVAbstractChannel *ZCHSController::chatHolding(const QString &msgID)
{
    // Looks through each chat's history and then its content; the first chat with the line wins.
    for (ZVAbstractChannel *chat : allChats()) {
        if (holdsLine(chat->history(), msgID) || holdsLine(chat->content(), msgID))
            return chat;
    }
    return nullptr;
}

RBLogStore *ZCHSController::logStore()
{
    // An open store is reused. Otherwise each call tries again, so a log file that appears later
    // is still found.
    if (m_logStore && m_logStore->isOpen())
        return m_logStore.get();
    // The agent makes the store; the front end only reads one that exists.
    if (!QFileInfo::exists(RBLogStore::defaultPath()))
        return nullptr;
    m_logStore = std::make_unique<RBLogStore>();
    QString error;
    if (!m_logStore->openReadOnly(&error)) {
        qCWarning(lcHS).noquote() << "The rich log could not be opened:" << error;
        // A store that failed to open is dropped, so the caller gets null and the next call starts
        // afresh.
        m_logStore.reset();
    }
    return m_logStore.get();
}

void ZCHSController::clickPost(const QString &msgID)
{
    if (msgID.isEmpty())
        return;
    if (auto *chat = qobject_cast<ZVChannelUI *>(chatHolding(msgID))) {
        chat->openPost(msgID);
        // 40 tries at 50 ms each give the page about two seconds to appear.
        scrollWhenShown(chat, msgID, 40);
        return;
    }
    if (openLoggedLine(msgID))
        return;
    // The agent commits its log now and then: a line that left its chat
    // since the last commit is in the store once the agent has saved.
    QPointer<ZCHSController> self(this);
    // The answer may come after this controller is gone, hence the guarded pointer. Its value is
    // not looked at: the store is simply asked once more, and if the line is still not there
    // nothing opens.
    ZVUIGlobals::sendToAgent("saveLogs", {}, [self, msgID](const QVariant &) {
        if (self)
            self->openLoggedLine(msgID);
    });
}

bool ZCHSController::openLoggedLine(const QString &msgID)
{
    RBLogStore *store = logStore();
    // The viewer is opened only for a line the store really has; false tells clickPost() to have
    // the agent save first.
    if (!store
        || !store->objectWithEntityName(QStringLiteral("LogLine"),
                                        {RBFetchCondition::equal(QStringLiteral("uniqueIdentifier"), msgID)}))
        return false;
    ZCWindowServices::shared()->openLogLine(msgID);
    return true;
}

void ZCHSController::scrollWhenShown(ZVChannelUI *chat, const QString &msgID, int tries)
{
    // A chat that was not on screen lays its page out after it is selected
    // (a page hidden until then has no height to centre the line in, and a
    // resize keeps it at the bottom): scroll again once the page is shown.
    QPointer<ZVChannelUI> target(chat);
    // Each round waits 50 ms and passes on one try fewer, ending after the round with tries at 1.
    // The timer is bound to this controller and the chat is held by a QPointer, so the chain also
    // ends when either is destroyed.
    QTimer::singleShot(50, this, [this, target, msgID, tries] {
        ZVChatPageSink *page = target ? target->page() : nullptr;
        QWidget *widget = page ? page->widget() : nullptr;
        if (!widget)
            return;
        if (widget->isVisible() && widget->height() > 0)
            page->scrollToPost(msgID);
        else if (tries > 1)
            scrollWhenShown(target, msgID, tries - 1);
    });
}

void ZCHSController::unstarPosts(const QString &msgID)
{
    if (msgID.isEmpty())
        return;
    if (ZVAbstractChannel *chat = chatHolding(msgID)) {
        // The mark on the chat's page is changed only if the chat has one; the chat's own record
        // and the agent's twin are told in either case.
        if (auto *ui = qobject_cast<ZVChannelUI *>(chat); ui && ui->page())
            ui->page()->markAsUnstarred(msgID);
        chat->removeStarOccurenceWithUUID(msgID);
        tellTwin(chat, msgID);
        return;
    }
    // No chat holds the line any more: the agent's twin that knows it unstars it.
    for (ZVAbstractChannel *chat : allChats())
        tellTwin(chat, msgID);
}
