#pragma once
// The front end's twin of one chat of a connection: a channel (this class),
// a query (ZVQueryUI) or the connection's console (ZVConsoleUI). It turns the
// agent's attributes into the mode string and the settings the inspector
// binds, builds the few command lines the front end composes itself (all
// through ZVLineGuard), forwards every other action to its agent twin and
// keeps the chat's source-list row.
//
// The mode string never shows a channel key: it stands as "***" there
// ("+ntk *** 25"), while `key` gives the key itself to the inspector.
// k and l change only through setKey / setLimit.

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/utilities/observing/RBRepresentation.h"
#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QWidget;
class ZVChannelJSBridge;
class ZVConnectionUI;
class ZVPersonUI;

class ZVChannelUI : public ZVAbstractChannel, public ZVChatPageListener
{
    Q_OBJECT
    Q_PROPERTY(RBRepresentation representation READ representation WRITE setRepresentation NOTIFY representationChanged)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QImage defaultImage READ defaultImage WRITE setDefaultImage NOTIFY defaultImageChanged)
    Q_PROPERTY(QString modes READ modes NOTIFY modesChanged)
    Q_PROPERTY(bool topicEditable READ topicEditable WRITE setTopicEditable NOTIFY topicEditableChanged)
    Q_PROPERTY(bool modesEditable READ modesEditable WRITE setModesEditable NOTIFY modesEditableChanged)
    Q_PROPERTY(quint64 nextIndex READ nextIndex WRITE setNextIndex NOTIFY nextIndexChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool isDeleted READ isDeleted NOTIFY isDeletedChanged)
    Q_PROPERTY(QString currentHighlight READ currentHighlight WRITE setCurrentHighlight NOTIFY currentHighlightChanged)
    Q_PROPERTY(bool hasI READ hasI WRITE setHasI)
    Q_PROPERTY(bool hasK READ hasK WRITE setHasK)
    Q_PROPERTY(bool hasL READ hasL WRITE setHasL)
    Q_PROPERTY(bool hasM READ hasM WRITE setHasM)
    Q_PROPERTY(bool hasN READ hasN WRITE setHasN)
    Q_PROPERTY(bool hasP READ hasP WRITE setHasP)
    Q_PROPERTY(bool hasS READ hasS WRITE setHasS)
    Q_PROPERTY(bool hasT READ hasT WRITE setHasT)
    Q_PROPERTY(qint64 limit READ limit WRITE setLimit)
    Q_PROPERTY(QString key READ key WRITE setKey)
    Q_PROPERTY(QString topic READ topic WRITE setTopic)
    Q_PROPERTY(bool showUsersCount READ showUsersCount)
    Q_CLASSINFO("RBDependentKey:topic", "attributes name")
    Q_CLASSINFO("RBDependentKey:hasI", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasK", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasL", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasM", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasN", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasP", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasS", "attributes modes")
    Q_CLASSINFO("RBDependentKey:hasT", "attributes modes")
    Q_CLASSINFO("RBDependentKey:limit", "attributes")
    Q_CLASSINFO("RBDependentKey:key", "password")
    Q_CLASSINFO("RBDependentKey:showUsersCount", "status didValidateNames users")

public:
    Q_INVOKABLE ZVChannelUI();
    ~ZVChannelUI() override;

    // Null for an empty dictionary; else the twin of the class the flags
    // name (query, console, else channel), filled from the dictionary, with
    // its members, the connection and its lines.
    static ZVChannelUI *createCounterpartFromDictionary(const QVariantMap &dictionary, ZVAbstractConnection *connection);

    // Console first, then channels, then queries, each by name ignoring case.
    static bool nameOrderLessThan(const ZVAbstractChannel *a, const ZVAbstractChannel *b);

    ZVConnectionUI *connectionUI() const;

    // --- actions forwarded to the agent twin ------------------------------------------
    void join() override;
    void part() override;
    void cycle() override;
    void echo(const QString &text) override;
    void askBans() override;

    // --- settings for the inspector (each sends one line; nothing changes here) --------
    bool hasI() const { return valueForMode(QLatin1Char('i')); }
    bool hasK() const { return valueForMode(QLatin1Char('k')); }
    bool hasL() const { return valueForMode(QLatin1Char('l')); }
    bool hasM() const { return valueForMode(QLatin1Char('m')); }
    bool hasN() const { return valueForMode(QLatin1Char('n')); }
    bool hasP() const { return valueForMode(QLatin1Char('p')); }
    bool hasS() const { return valueForMode(QLatin1Char('s')); }
    bool hasT() const { return valueForMode(QLatin1Char('t')); }
    void setHasI(bool on) { sendModeLetter(QLatin1Char('i'), on); }
    // Setting k or l needs a value: on does nothing, off removes the key or
    // the limit (setKey(""), setLimit(0)).
    void setHasK(bool on);
    void setHasL(bool on);
    void setHasM(bool on) { sendModeLetter(QLatin1Char('m'), on); }
    void setHasN(bool on) { sendModeLetter(QLatin1Char('n'), on); }
    void setHasP(bool on) { sendModeLetter(QLatin1Char('p'), on); }
    void setHasS(bool on) { sendModeLetter(QLatin1Char('s'), on); }
    void setHasT(bool on) { sendModeLetter(QLatin1Char('t'), on); }
    qint64 limit() const;
    // Below 1: "RAW MODE <chat> -l"; else "RAW MODE <chat> +l <limit>".
    void setLimit(qint64 limit);
    QString key() const { return password(); }
    // Empty: "RAW MODE <chat> -k <old key>" (nothing without a known key);
    // else "RAW MODE <chat> +k <key>".
    void setKey(const QString &key);
    QString topic() const { return valueForAttribute(2).toString(); }
    // "TOPIC <chat> <text>"; a null text sends nothing.
    void setTopic(const QString &text);
    bool showUsersCount() const;

    // --- mode string ---------------------------------------------------------------------
    QString modes() const { return m_modes; }
    bool topicEditable() const { return m_topicEditable; }
    void setTopicEditable(bool v) { setKeyValue(m_topicEditable, v, &ZVChannelUI::topicEditableChanged); }
    bool modesEditable() const { return m_modesEditable; }
    void setModesEditable(bool v) { setKeyValue(m_modesEditable, v, &ZVChannelUI::modesEditableChanged); }
    void setAttributes(const QVariantMap &attributes) override;
    void setPassword(const QString &password) override;
    // Attribute "n" (1 limit, 2 topic, 5 mode letters).
    QVariant valueForAttribute(int n) const;
    bool valueForMode(QChar letter) const;

    // --- typed text and look-ups ----------------------------------------------------------
    // The line the input sends for typed text: a command in a console, else
    // "MSG <chat> <text>" (one line). Empty when the chat's name is unusable.
    virtual QString rawMessageWithContent(const QString &text) const;
    // Members whose nickname begins with `prefix`, ignoring case and marks;
    // all members for an empty prefix.
    QList<ZVAbstractPerson *> usersWithPrefix(const QString &prefix) const;
    ZVAbstractPerson *me() const;
    virtual QString displayName() const { return name(); }
    virtual QObject *mainTarget() { return this; }
    virtual QString mainName() const { return name(); }
    virtual QString mainModes() const { return modes(); }
    bool isDisplayed() const;
    bool isMain() const;
    bool isMainInMultipleMode() const;
    bool isLeaf() const { return true; }
    QList<ZVAbstractChannel *> channels() const { return {}; }
    QString uniqueIdentifier() const { return description(); }
    // The row's context menu, made fresh.
    virtual std::unique_ptr<QMenu> contextualMenu();

    // --- members and bans from the agent ---------------------------------------------------
    std::optional<QList<ZVAbstractPerson *>> replacementObjectsForUserDictionaries(
        const QVariantList &dictionaries) override;
    void setBanlistDictionaries(const QVariantList &dictionaries) override;
    void setAdvancedSettingsDictionary(const QVariantMap &dictionary) override;
    void addPersons(const QList<ZVAbstractPerson *> &persons);
    void removePersons(const QList<ZVAbstractPerson *> &persons);

    // --- row -------------------------------------------------------------------------------
    qint16 importance() const override { return m_importance; }
    void setImportance(qint16 importance) { m_importance = importance; }
    RBRepresentation representation() const { return m_representation; }
    void setRepresentation(const RBRepresentation &representation);
    QImage image() const { return m_image; }
    void setImage(const QImage &v) { setKeyValue(m_image, v, &ZVChannelUI::imageChanged); }
    QImage defaultImage() const { return m_defaultImage; }
    void setDefaultImage(const QImage &v) { setKeyValue(m_defaultImage, v, &ZVChannelUI::defaultImageChanged); }
    bool hovered() const { return m_hovered; }
    void setHovered(bool v) { setKeyValue(m_hovered, v, &ZVChannelUI::hoveredChanged); }
    bool isDeleted() const { return m_isDeleted; }
    // The status icon: "person"/"grayperson" for a query, else the status
    // number's image.
    void computeImages();
    // Refills the row now (row changes otherwise wait for one pass per turn).
    void updateRepresentation();
    // The image of that name, cached for the process once found.
    static QImage cachedImageNamed(const QString &name);

    // --- reordering ----------------------------------------------------------------------------
    quint64 nextIndex() const { return m_nextIndex; }
    void setNextIndex(quint64 v) { setKeyValue(m_nextIndex, v, &ZVChannelUI::nextIndexChanged); }
    // Sends a staged index that differs (directing), then clears the stage.
    void applyNextIndex();

    // --- highlights ------------------------------------------------------------------------------
    QString currentHighlight() const { return m_currentHighlight; }
    void setCurrentHighlight(const QString &v) { setKeyValue(m_currentHighlight, v, &ZVChannelUI::currentHighlightChanged); }
    void nextHighlight();
    void prevHighlight();
    void openPost(const QString &msgID);

    // --- page and lines ---------------------------------------------------------------------------
    // The chat keeps its lines (history: msgCurrent false; content: live)
    // from the agent's batches, and feeds them to one page made at its first
    // display. The page never holds more than "buffer" messages; a hidden
    // chat holds its new lines back and flushes them in one call at 31.
    ZVChatPageSink *page() const { return m_page.get(); }
    // Installs a page made elsewhere (tests); no load.
    void setPage(std::unique_ptr<ZVChatPageSink> page);
    // The page's widget, made through the page factory and loaded on the
    // first call; null without a factory.
    QWidget *webView();
    ZVChannelJSBridge *bridge() const { return m_bridge.get(); }
    // The page has been filled once (never cleared).
    bool loaded() const { return m_loaded; }
    quint64 linesCount() const { return m_linesCount; }
    const QVariantList &undisplayedBuffer() const { return m_undisplayedBuffer; }
    // The most messages a page keeps (the "buffer" setting, at least 50).
    static int bufferLimit();

    // From the agent.
    void didAddLines(const QVariantList &lines) override;
    void mark() override;
    void clear() override;

    // The lines of "linesDictionary": the last 50 of "pastcontent" as
    // history (msgCurrent false), "content" as live lines; the page (when
    // there is one) loads again and is filled from them.
    void importLines(const QVariantMap &lines);
    void addLines(const QVariantList &lines);
    void addLinesLowLevel(const QVariantList &lines);
    void removeFirstLine();
    // Puts the held-back lines into the page (when it has been filled).
    void dumpBuffer();
    void applyBufferRules();
    void populateWebView();
    // Appends one section ("pastcontent" or "content") leaving out the lines
    // still held back; the number appended.
    quint32 populateSection(const QString &section);
    void noteUnreadLinesDidAppear(quint64 lines, quint64 highlights);
    // Cancels a pending break and zeroes the unread counts here and in the agent.
    void didBecomeMain();
    void markAsRead() { didBecomeMain(); }
    // A break before the next message (only when there are live lines).
    void insertBreakNext();
    void scrollToBreak();
    void becomeActive();
    void resignActive();
    // Focus state and hint box after display changes.
    void restoreOverlay();
    void scrollToBottom();
    void scrollToBottomIgnoringPosition();
    void scrollToBottomIgnoringPositionAfterDelay();
    // The "buffer" setting was lowered: the page is loaded again.
    void didChangeBuffer();
    // Diagnostics: the live lines as a property list in a private file of the
    // cache folder, and the page's line count and capacity, echoed into the chat.
    void dumpLines();
    void dumpBufferInfo();
    // The file dumpLines wrote last (empty before).
    QString lastDumpPath() const { return m_lastDumpPath; }
    // What opens the dump with the desktop's default application (tests replace it).
    static std::function<void(const QString &path)> &fileOpener();

    // ZVChatPageListener
    void chatPageIsReadyToPopulate() override;
    bool refillsHiddenPage() const override { return true; }
    bool refillHoldsLine(const QString &msgID) const override;

    bool announcesKey(const QString &key) const override;
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    void nilify() override;

Q_SIGNALS:
    void representationChanged();
    void imageChanged();
    void defaultImageChanged();
    void modesChanged();
    void topicEditableChanged();
    void modesEditableChanged();
    void nextIndexChanged();
    void hoveredChanged();
    void isDeletedChanged();
    void currentHighlightChanged();
    // A member's lastSpokeDate changed (once for a person listed twice).
    void memberLastSpokeDateChanged(ZVPersonUI *person);

protected:
    // Members that leave are invalidated unless another chat or a buddy
    // still holds them.
    void usersDidChange(const RBChange &change) override;
    // Hands a finished line to the connection's agent twin.
    void sendLine(const std::optional<QString> &line) const;
    // Calls the agent twin (nothing while unlinked).
    void forwardToTwin(const char *selector, const QVariantList &arguments = {});

private:
    void sendModeLetter(QChar letter, bool on);
    void computeModes();
    void scheduleRepresentationUpdate();
    void scrollToCurrentHighlight();
    void installObservations();

    RBRepresentation m_representation;
    QImage m_image;
    QImage m_defaultImage;
    QString m_modes;
    QString m_currentHighlight;
    quint64 m_nextIndex = 0;
    qint16 m_importance = 1;
    bool m_topicEditable = false;
    bool m_modesEditable = false;
    bool m_hovered = false;
    bool m_isDeleted = false;
    bool m_rowPending = false;
    bool m_filling = false;
    // --- page and lines ---
    void installPage(std::unique_ptr<ZVChatPageSink> page);
    void releasePage();
    // Drops the oldest lines of the arrays (history first) until they hold
    // at most `keep`.
    void trimLines(qsizetype keep);
    // What a batch's records say, each record read once in place.
    struct LineScan
    {
        quint64 noisy = 0;
        quint64 highlighted = 0;
        QList<quint8> place;  // per line: kNowhere, kPast or kLive
        QStringList speakers; // each sender of a message or action from others, once
        enum : quint8 { kNowhere, kPast, kLive };
    };
    static LineScan scanLines(const QVariantList &lines);
    void addScannedLines(const QVariantList &lines, const LineScan &scan);
    void noteLastSpoke(const QStringList &speakers);

    std::unique_ptr<ZVChatPageSink> m_page;
    std::unique_ptr<ZVChannelJSBridge> m_bridge;
    QVariantList m_undisplayedBuffer;
    QString m_lastDumpPath;
    quint64 m_linesCount = 0;
    // Counts loads, so that a population planned for an earlier load is dropped.
    quint64 m_pageGeneration = 0;
    bool m_loaded = false;
};
