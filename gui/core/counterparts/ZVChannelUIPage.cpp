// The chat's page half: its lines from the agent, the page they feed, the
// unread counts with the attention request, breaks and focus.

#include "gui/core/counterparts/ZVChannelUI.h"

#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/core/base/ZVApplication.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

Q_DECLARE_LOGGING_CATEGORY(lcChatUI)

namespace {

const QString kMsgCurrent = QStringLiteral("msgCurrent");
const QString kPageMsgIDKey = QStringLiteral("msgID");
const QString kPastContent = QStringLiteral("pastcontent");
const QString kContent = QStringLiteral("content");
// Held-back lines are flushed when there are more than this many.
constexpr qsizetype kUndisplayedFlush = 30;
// History lines taken from a snapshot.
constexpr qsizetype kImportedHistory = 50;
// A page is filled this long after it reported ready.
constexpr int kPopulateDelayMs = 200;
// Set on the chat from the page's ready report until its population runs.
constexpr char kPopulatePending[] = "zvPopulatePending";

bool recordFlag(const QVariantMap &record, const QString &key)
{
    const auto it = record.constFind(key);
    return it != record.cend() && it->toBool();
}

// A record without msgCurrent counts as live.
bool isHistoryRecord(const QVariantMap &record)
{
    const auto it = record.constFind(kMsgCurrent);
    return it != record.cend() && !it->toBool();
}

} // namespace

std::function<void(const QString &)> &ZVChannelUI::fileOpener()
{
    static std::function<void(const QString &)> opener = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

int ZVChannelUI::bufferLimit() { return ZCController::shared()->buffer(); }

// --- the page -------------------------------------------------------------------------------------

void ZVChannelUI::setPage(std::unique_ptr<ZVChatPageSink> page)
{
    releasePage();
    installPage(std::move(page));
}

void ZVChannelUI::installPage(std::unique_ptr<ZVChatPageSink> page)
{
    m_page = std::move(page);
    if (!m_page)
        return;
    ++m_pageGeneration;
    m_page->setIsConsole(isConsole());
    m_page->setIsQuery(isQuery());
    if (!m_bridge)
        m_bridge = std::make_unique<ZVChannelJSBridge>(this);
    m_page->setBridge(m_bridge.get());
    // A window that goes deletes the page widget it holds: the chat then
    // just forgets it.
    if (QWidget *widget = m_page->widget())
        connect(widget, &QObject::destroyed, this, [this, widget] {
            if (m_page && m_page->widget() == widget) {
                (void)m_page.release();
                ++m_pageGeneration;
            }
        });
}

void ZVChannelUI::releasePage()
{
    ++m_pageGeneration;
    if (m_page) {
        m_page->setBridge(nullptr);
        if (QWidget *widget = m_page->widget())
            disconnect(widget, &QObject::destroyed, this, nullptr);
        m_page.reset();
    }
    if (m_bridge)
        m_bridge->nilify();
    m_bridge.reset();
}

QWidget *ZVChannelUI::webView()
{
    if (!m_page && !isDeleted() && ZVChatPageSink::hasFactory()) {
        installPage(ZVChatPageSink::create(this));
        if (m_page)
            m_page->loadStyle();
    }
    return m_page ? m_page->widget() : nullptr;
}

// Whether new lines may go straight into the page: it has been filled from
// the arrays since its last load. While a load or its population is under
// way the arrays alone take them, or the population would add them a second
// time.
static bool pageTakesLines(const ZVChannelUI *chat)
{
    return chat->loaded() && chat->page() && chat->page()->isPageReady() && !chat->property(kPopulatePending).toBool();
}

void ZVChannelUI::chatPageIsReadyToPopulate()
{
    setProperty(kPopulatePending, true);
    const quint64 generation = m_pageGeneration;
    QTimer::singleShot(kPopulateDelayMs, this, [this, generation] {
        if (generation == m_pageGeneration && m_page && !isDeleted())
            populateWebView();
    });
}

bool ZVChannelUI::refillHoldsLine(const QString &msgID) const
{
    for (const QVariantList &lines : {history(), content()})
        for (const QVariant &line : lines)
            if (line.toMap().value(kPageMsgIDKey).toString() == msgID)
                return true;
    return false;
}

void ZVChannelUI::populateWebView()
{
    if (!m_page)
        return;
    setProperty(kPopulatePending, false);
    m_linesCount = 0;
    applyBufferRules();
    m_page->initWebView();
    m_linesCount += populateSection(kPastContent);
    m_linesCount += populateSection(kContent);
    const quint64 generation = m_pageGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_pageGeneration || !m_page)
            return;
        restoreOverlay();
        m_page->notifyLoaded();
    });
    m_loaded = true;
}

void ZVChannelUI::applyBufferRules()
{
    const qsizetype limit = bufferLimit();
    QVariantList live = content();
    QVariantList past = history();
    if (live.size() >= limit) {
        live.erase(live.begin(), live.begin() + (live.size() - limit));
        past.clear();
    } else if (live.size() + past.size() >= limit) {
        past.erase(past.begin(), past.begin() + (live.size() + past.size() - limit));
    }
    setHistory(past);
    setContent(live);
}

quint32 ZVChannelUI::populateSection(const QString &section)
{
    if (!m_page)
        return 0;
    QVariantList lines;
    if (section == kContent || section == kPastContent) {
        const QVariantList source = section == kContent ? content() : history();
        QSet<QString> held;
        for (const QVariant &line : std::as_const(m_undisplayedBuffer))
            held.insert(line.toMap().value(kPageMsgIDKey).toString());
        lines.reserve(source.size());
        for (const QVariant &line : source)
            if (held.isEmpty() || !held.contains(line.toMap().value(kPageMsgIDKey).toString()))
                lines.append(line);
    }
    if (lines.isEmpty())
        m_page->scrollToBottomIgnoringPosition();
    else
        m_page->appendMessages(lines, true);
    return quint32(lines.size());
}

// --- lines ------------------------------------------------------------------------------------------

void ZVChannelUI::importLines(const QVariantMap &lines)
{
    QVariantList past;
    QVariantList pastSource = lines.value(kPastContent).toList();
    if (pastSource.size() > kImportedHistory)
        pastSource = pastSource.mid(pastSource.size() - kImportedHistory);
    for (const QVariant &entry : std::as_const(pastSource)) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap record = entry.toMap();
        record.insert(kMsgCurrent, false);
        past.append(record);
    }
    QVariantList live;
    for (const QVariant &entry : lines.value(kContent).toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            live.append(entry);
    m_undisplayedBuffer.clear();
    setHistory(past);
    setContent(live);
    // Until the page is first filled only the newest "buffer" lines matter.
    if (!m_loaded)
        trimLines(bufferLimit());
    // A new snapshot (a relink) fills the page the chat already has.
    if (m_page) {
        ++m_pageGeneration;
        m_page->loadStyle();
    }
}

ZVChannelUI::LineScan ZVChannelUI::scanLines(const QVariantList &lines)
{
    static const QString noisyKey = QStringLiteral("msgNoisy");
    static const QString highlightedKey = QStringLiteral("msgHighlighted");
    static const QString outgoingKey = QStringLiteral("msgOutgoing");
    static const QString typeKey = QStringLiteral("msgType");
    static const QString nicknameKey = QStringLiteral("msgNickname");
    LineScan scan;
    scan.place.reserve(lines.size());
    // A flood's batch has up to a thousand lines, mostly from a few senders in
    // a real chat: each sender is looked up once.
    QSet<QString> seen;
    QVariantMap converted;
    for (const QVariant &line : lines) {
        const bool isMap = line.typeId() == QMetaType::QVariantMap;
        if (!isMap)
            converted = line.toMap();
        const QVariantMap &record = isMap ? *static_cast<const QVariantMap *>(line.constData()) : converted;
        if (recordFlag(record, noisyKey))
            ++scan.noisy;
        if (recordFlag(record, highlightedKey))
            ++scan.highlighted;
        scan.place.append(!isMap ? LineScan::kNowhere : isHistoryRecord(record) ? LineScan::kPast : LineScan::kLive);
        if (recordFlag(record, outgoingKey))
            continue;
        const auto type = record.constFind(typeKey);
        if (type == record.cend())
            continue;
        const QString typeText = type->toString();
        if (typeText != QLatin1String("msgMessage") && typeText != QLatin1String("msgAction"))
            continue;
        const auto nickname = record.constFind(nicknameKey);
        const QString speaker = nickname == record.cend() ? QString() : nickname->toString();
        if (!seen.contains(speaker)) {
            seen.insert(speaker);
            scan.speakers.append(speaker);
        }
    }
    return scan;
}

void ZVChannelUI::didAddLines(const QVariantList &lines)
{
    const LineScan scan = scanLines(lines);
    addScannedLines(lines, scan);
    if (scan.noisy > 0)
        noteUnreadLinesDidAppear(scan.noisy, scan.highlighted);
}

void ZVChannelUI::addLines(const QVariantList &lines)
{
    if (lines.isEmpty() || isDeleted())
        return;
    addScannedLines(lines, scanLines(lines));
}

void ZVChannelUI::addScannedLines(const QVariantList &lines, const LineScan &scan)
{
    if (lines.isEmpty() || isDeleted())
        return;
    QVariantList past = history();
    QVariantList live = content();
    const qsizetype pastBefore = past.size();
    const qsizetype liveBefore = live.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (scan.place.at(i) == LineScan::kPast)
            past.append(lines.at(i));
        else if (scan.place.at(i) == LineScan::kLive)
            live.append(lines.at(i));
    }
    if (past.size() != pastBefore)
        setHistory(past);
    if (live.size() != liveBefore)
        setContent(live);
    noteLastSpoke(scan.speakers);
    RBHeap::itemsTaken(int(lines.size()));

    if (!pageTakesLines(this)) {
        // Population takes them; meanwhile only the newest "buffer" count.
        trimLines(bufferLimit() + m_undisplayedBuffer.size());
        return;
    }
    if (isDisplayed()) {
        addLinesLowLevel(lines);
        return;
    }
    m_undisplayedBuffer.append(lines);
    if (m_undisplayedBuffer.size() > kUndisplayedFlush)
        dumpBuffer();
}

void ZVChannelUI::noteLastSpoke(const QStringList &speakers)
{
    // One date for the whole batch: its lines arrived together.
    QDateTime now;
    for (const QString &speaker : speakers) {
        if (auto *person = qobject_cast<ZVPersonUI *>(personWithName(IRCStringExtensions::stringByRemovingPrivileges(speaker)))) {
            if (!now.isValid())
                now = QDateTime::currentDateTime();
            person->setLastSpokeDate(now);
        }
    }
}

void ZVChannelUI::trimLines(qsizetype keep)
{
    QVariantList past = history();
    QVariantList live = content();
    qsizetype excess = past.size() + live.size() - keep;
    if (excess <= 0)
        return;
    const qsizetype fromPast = qMin(excess, past.size());
    if (fromPast > 0) {
        past.erase(past.begin(), past.begin() + fromPast);
        excess -= fromPast;
        setHistory(past);
    }
    if (excess > 0) {
        live.erase(live.begin(), live.begin() + qMin(excess, live.size()));
        setContent(live);
    }
}

void ZVChannelUI::addLinesLowLevel(const QVariantList &lines)
{
    if (lines.isEmpty() || !m_page)
        return;
    const qsizetype limit = bufferLimit();
    // A page on screen gets the whole batch while its reader has scrolled
    // up: it may keep older lines, and trims the batch once they are back at
    // the bottom. A page without a view, or one that follows the newest
    // line, can only show the newest "buffer": a flood's batch of a thousand
    // lines would otherwise be made into the page and most of it removed at
    // once.
    const bool unseen = !m_page->widget() || m_page->isFollowingNewest();
    const QVariantList shown = lines.size() > limit && unseen ? lines.mid(lines.size() - limit) : lines;
    const qsizetype removals = qBound<qsizetype>(0, qsizetype(m_linesCount) + shown.size() - limit, qsizetype(m_linesCount));
    m_linesCount = quint64(qMin<qsizetype>(limit, qsizetype(m_linesCount) - removals + shown.size()));
    if (removals > 0)
        m_page->deleteFirstMessages(int(removals));
    // The arrays hold what the page shows and what is still held back.
    trimLines(qsizetype(m_linesCount) + m_undisplayedBuffer.size());
    if (shown.size() == 1) {
        m_page->appendMessage(shown.first().toMap());
        m_page->scrollToBottom();
    } else {
        m_page->appendMessages(shown, false);
    }
}

void ZVChannelUI::removeFirstLine()
{
    QVariantList past = history();
    QVariantList live = content();
    if (past.isEmpty() && live.isEmpty()) {
        m_linesCount = 0;
        return;
    }
    if (m_page)
        m_page->deleteFirstMessage();
    if (!past.isEmpty()) {
        past.removeFirst();
        setHistory(past);
    } else {
        live.removeFirst();
        setContent(live);
    }
    if (m_linesCount > 0)
        --m_linesCount;
}

void ZVChannelUI::dumpBuffer()
{
    const QVariantList held = std::exchange(m_undisplayedBuffer, {});
    // During a reload the lines are still in the arrays: population takes them.
    if (pageTakesLines(this))
        addLinesLowLevel(held);
}

void ZVChannelUI::didChangeBuffer()
{
    if (!m_page)
        return;
    ++m_pageGeneration;
    m_page->loadStyle();
}

// --- unread counts ----------------------------------------------------------------------------------

void ZVChannelUI::noteUnreadLinesDidAppear(quint64 lines, quint64 highlights)
{
    const bool active = ZVApplication::isActive();
    if (!(isDisplayed() && active)) {
        setUnreadLines(unreadLines() + lines);
        setUnreadHighlights(unreadHighlights() + highlights);
    }
    if (active)
        return;
    if (!advancedSettings() || !advancedSettings()->showCounts())
        return;
    if (isQuery()) {
        if (ZVApplication::privateBounce())
            ZVApplication::requestUserAttention(ZVApplication::privateRequest());
    } else if (ZVApplication::publicBounce()) {
        ZVApplication::requestUserAttention(ZVApplication::publicRequest());
    }
    if (highlights > 0 && ZVApplication::highlightBounce())
        ZVApplication::requestUserAttention(ZVApplication::highlightRequest());
}

void ZVChannelUI::didBecomeMain()
{
    if (m_page)
        m_page->cancelInsertBreakNext();
    resetLineCount();
}

// --- breaks, focus and scrolling ----------------------------------------------------------------------

void ZVChannelUI::insertBreakNext()
{
    if (m_page && !content().isEmpty())
        m_page->insertBreakNext();
}

void ZVChannelUI::mark()
{
    if (!m_page)
        return;
    m_page->removeBreak();
    m_page->insertBreakNow();
}

void ZVChannelUI::scrollToBreak()
{
    if (m_page)
        m_page->scrollToBreak();
}

void ZVChannelUI::clear()
{
    m_linesCount = 0;
    markAsRead();
    m_undisplayedBuffer.clear();
    setHistory({});
    setContent({});
    if (m_page) {
        ++m_pageGeneration;
        m_page->loadStyle();
    }
}

void ZVChannelUI::becomeActive()
{
    if (m_page)
        m_page->focusPage();
}

void ZVChannelUI::resignActive()
{
    if (m_page)
        m_page->unfocusPage();
}

void ZVChannelUI::restoreOverlay()
{
    if (!m_page)
        return;
    if (!isDisplayed()) {
        m_page->focusPage();
        return;
    }
    if (isConsole() && ZCWindowServices::shared()->displayedChannels().size() >= 2)
        m_page->hideHintBox();
    if (isMain())
        m_page->focusPage();
    else
        m_page->unfocusPage();
}

void ZVChannelUI::scrollToBottom()
{
    if (m_page)
        m_page->scrollToBottom();
}

void ZVChannelUI::scrollToBottomIgnoringPosition()
{
    if (m_page)
        m_page->scrollToBottomIgnoringPosition();
}

void ZVChannelUI::scrollToBottomIgnoringPositionAfterDelay()
{
    QTimer::singleShot(0, this, [this] { scrollToBottomIgnoringPosition(); });
}

// --- diagnostics ----------------------------------------------------------------------------------------

void ZVChannelUI::dumpLines()
{
    // A private file of the user's cache folder: never a name others can
    // predict in a shared folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qCWarning(lcChatUI) << "no cache folder for the line dump";
        return;
    }
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("lines-XXXXXX.plist")));
    file.setAutoRemove(false);
    if (!file.open()) {
        qCWarning(lcChatUI) << "line dump not written:" << file.errorString();
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    const QByteArray data = RBPlist::writeBinary(QVariant(content()), &error);
    if (data.isEmpty() || file.write(data) != data.size() || !file.flush()) {
        qCWarning(lcChatUI) << "line dump not written:" << (error.isEmpty() ? file.errorString() : error);
        file.remove();
        return;
    }
    m_lastDumpPath = file.fileName();
    file.close();
    fileOpener()(m_lastDumpPath);
    echo(QStringLiteral("Line representations dumped to \"%1\"").arg(m_lastDumpPath));
}

void ZVChannelUI::dumpBufferInfo()
{
    echo(QStringLiteral("Line count: %1 | Buffer capacity: %2").arg(m_linesCount).arg(bufferLimit()));
}
