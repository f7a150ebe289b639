#pragma once
// The typed-command classes of messages, notices, actions, CTCP requests,
// broadcasts, queries, raw lines and channel commands. The command matcher
// (TQMatcher) makes them with the kind "Outgoing" + a key of the command
// table; the values are the typed line followed by the pattern's groups.
// Below, "the chat" is the line's chat: the one selected in the front end.
//
// Decisions of this engine:
//  - FiSH fails closed: when a chat encrypts and encryption fails for a
//    message, action or topic, nothing is sent and the chat shows
//    "Message encryption failed. The message was not sent."; a text that
//    begins with "+p " goes out in clear (without the prefix).
//  - A message, notice or action too long for one line is sent as several,
//    cut between UTF-8 characters so that each line as the server relays it
//    (":nick!user@host PRIVMSG target :text", line end included) stays within
//    512 bytes; with FiSH each piece is sized before it is encrypted. The
//    chat shows the text once.
//  - Op to Devoice write each MODE line on its own, as many nicknames per
//    line as the server's 005 MODES allows (4 when it says nothing); NAMES of
//    several channels sends one line each.
//  - A topic is encrypted with the key of the channel whose topic it sets.
//  - AME sends each channel's action to that channel.
//  - Kept: an action naming a channel first is still sent to the selected
//    chat (the name only decides whether it is shown); an action in the
//    console sends nothing; a notice routed to a new query does not select
//    it.
//
// registerOutgoingMessageLineKinds() registers every kind with the factory.

#include "agent/engine/lines/TQOutgoingLine.h"

#include <QPointer>

#include <functional>

class TQChannel;

void registerOutgoingMessageLineKinds();

// A typed command that may write several lines: commandLines() in order
// (command() writes all but the last and gives the last to the pipeline).
class TQOutgoingMultiline : public TQOutgoingLine
{
    Q_OBJECT
public:
    virtual QStringList commandLines() { return {}; }
    QString command() override;
};

class TQOutgoingRaw : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override { return getDescription(); }
};

// ---- messages ----------------------------------------------------------------------

class TQOutgoingMessage : public TQOutgoingMultiline
{
    Q_OBJECT
public:
    static constexpr int kLineLimit = 512;
    static inline const QString EncryptionFailedText =
        QStringLiteral("Message encryption failed. The message was not sent.");
    static inline const QString EncryptionKeyMissingText =
        QStringLiteral("Encryption is on, but this chat has no key. The message was not sent.");
    // The line a chat shows when its text could not be encrypted: the
    // missing key when that is why, else EncryptionFailedText.
    static QString encryptionFailedText(const ZVAbstractChannel *chat);

    static QStringList getParameters();
    int destination() override;
    bool isVisible() override { return !m_notSent; }
    bool isNoisy() override { return true; }
    QStringList commandLines() override;
    QVariantMap displayDictionary() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingMessage:"); }

    // The pieces of `text`, each at most `maxBytes` bytes of UTF-8, cut
    // between characters (a character longer than the limit stays whole).
    static QStringList splitUtf8(const QString &text, int maxBytes);
    // Bytes left for the text of "<command> <target> :<text>" as the server
    // relays it from us (our nick!user@host in front, line end included),
    // less `framing` bytes around the text.
    int textBudget(const QString &command, const QString &target, int framing = 0) const;
    // The lines "<command> <target> :<piece>" for the text: split, and with
    // FiSH for `chat` each piece encrypted ("+p " sends in clear and marks
    // the line unencrypted). Empty and `failed` set when the chat encrypts
    // and encryption fails (the chat is told).
    QStringList linesForText(const QString &command, const QString &target, QString text,
                             ZVAbstractChannel *chat, bool allowEncryption, const QString &before = QString(),
                             const QString &after = QString());

protected:
    // The nickname shown: the record's, else the connection's, else "unknown".
    QString shownNickname() const;
    // The display dictionary with the nickname (and, when asked, its prefix).
    QVariantMap messageDisplayDictionary(bool withPrefix);
    // Over a DCC chat of the query `chat`: sends the text there; true when it did.
    bool sendOverDirectChat(ZVAbstractChannel *chat, const QString &text, bool asAction);
    bool m_notSent = false;
};

class TQOutgoingOMessage : public TQOutgoingMessage
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 1; }
    QStringList commandLines() override;
};

class TQOutgoingNotice : public TQOutgoingMessage
{
    Q_OBJECT
public:
    int destination() override;
    QStringList commandLines() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingNotice:"); }
};

class TQOutgoingONotice : public TQOutgoingNotice
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 1; }
    QStringList commandLines() override;
};

class TQOutgoingCTCP : public TQOutgoingMessage
{
    Q_OBJECT
public:
    int destination() override;
    QString model() override { return QStringLiteral("msgNotice"); }
    void updateModel() override;
    QStringList commandLines() override;
    QVariantMap displayDictionary() override;
    // Seconds since 1970 now (tests set their own; null puts the clock back).
    static void setClock(std::function<double()> clock);
};

class TQOutgoingAction : public TQOutgoingMessage
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString getDescription() const override;
    int destination() override;
    QStringList commandLines() override;
    QVariantMap displayDictionary() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingAction:"); }

    // While one lives, actions go to that chat instead of the selected one
    // (AME's per-channel actions).
    class ScopedTarget
    {
    public:
        explicit ScopedTarget(ZVAbstractChannel *chat);
        ~ScopedTarget();

    private:
        QPointer<ZVAbstractChannel> m_previous;
    };

private:
    // The chat the action is sent to and shown in (null: none).
    ZVAbstractChannel *targetChat() const;
};

// ---- broadcasts, queries -------------------------------------------------------------

class TQOutgoingAll : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 3; }
    QString command() override { return QString(); }
    void updateModel() override;

protected:
    // Every joined channel of every connection gets its own line.
    void broadcast(bool asAction);
};

class TQOutgoingAme : public TQOutgoingAll
{
    Q_OBJECT
public:
    void updateModel() override { broadcast(true); }
};

class TQOutgoingBrb : public TQOutgoingAll
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString getDescription() const override { return QStringLiteral("brb"); }
};

class TQOutgoingQuery : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingMessageNoMsg : public TQOutgoingQuery
{
    Q_OBJECT
};

// ---- modes, bans, kicks -----------------------------------------------------------------

class TQOutgoingMode : public TQOutgoingMultiline
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QStringList commandLines() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingMode:"); }

    // Nicknames per MODE line: the connection's 005 MODES, else 4.
    static int modesPerLine(ZVAbstractConnection *connection);
};

class TQOutgoingPrivilegeMode : public TQOutgoingMode
{
    Q_OBJECT
public:
    QStringList commandLines() override;

protected:
    virtual QChar letter() const = 0;
    virtual bool adds() const = 0;
};

class TQOutgoingOp : public TQOutgoingPrivilegeMode
{
    Q_OBJECT
protected:
    QChar letter() const override { return QLatin1Char('o'); }
    bool adds() const override { return true; }
};
class TQOutgoingDeop : public TQOutgoingPrivilegeMode
{
    Q_OBJECT
protected:
    QChar letter() const override { return QLatin1Char('o'); }
    bool adds() const override { return false; }
};
class TQOutgoingHalfop : public TQOutgoingPrivilegeMode
{
    Q_OBJECT
protected:
    QChar letter() const override { return QLatin1Char('h'); }
    bool adds() const override { return true; }
};
class TQOutgoingDehalfop : public TQOutgoingPrivilegeMode
{
    Q_OBJECT
protected:
    QChar letter() const override { return QLatin1Char('h'); }
    bool adds() const override { return false; }
};
class TQOutgoingVoice : public TQOutgoingPrivilegeMode
{
    Q_OBJECT
protected:
    QChar letter() const override { return QLatin1Char('v'); }
    bool adds() const override { return true; }
};
class TQOutgoingDevoice : public TQOutgoingPrivilegeMode
{
    Q_OBJECT
protected:
    QChar letter() const override { return QLatin1Char('v'); }
    bool adds() const override { return false; }
};

class TQOutgoingBan : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingBan:"); }
};

class TQOutgoingBankick : public TQOutgoingBan
{
    Q_OBJECT
public:
    static constexpr int kKickDelayMs = 500;
    void updateModel() override;
};

class TQOutgoingKickReasonless : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingKick:"); }
};

class TQOutgoingKickReason : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingKick:"); }
};

// ---- joining and leaving ------------------------------------------------------------------

class TQOutgoingJoin : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override { return QString(); }
    void updateModel() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingJoin:"); }
    // (channel, key) pairs of a JOIN text; pieces of more than two words are skipped.
    static QList<QPair<QString, QString>> joinTargets(const QString &text);
};

class TQOutgoingJoinNoarg : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }
    void updateModel() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingJoin:"); }
};

class TQOutgoingPart : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override;
    QString command() override { return QString(); }
    void updateModel() override;
    QString pluginSelector() const override { return QStringLiteral("outgoingPart:"); }
};
class TQOutgoingPart0 : public TQOutgoingPart
{
    Q_OBJECT
};
class TQOutgoingPart1 : public TQOutgoingPart
{
    Q_OBJECT
};

class TQOutgoingCycleArgless : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingCycleArg : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override { return QString(); }
    void updateModel() override;
};

// ---- topics, names, who ---------------------------------------------------------------------

class TQOutgoingTopicArg : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    QString command() override;
    QString channelForTopic() const { return m_channelForTopic; }

private:
    QString m_channelForTopic;
};

class TQOutgoingTopicArgless : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingNames : public TQOutgoingMultiline
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    QStringList commandLines() override;
    // The channel names of a NAMES text (blanks or commas between them).
    static QStringList channelNames(const QString &text);
};

class TQOutgoingNamesArgless : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override;
};

class TQOutgoingWhoManual : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    QString command() override;
};

class TQOutgoingWhois : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override;
};

class TQOutgoingWhoisArgless : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override;
};

// ---- the chats themselves -----------------------------------------------------------------------

class TQOutgoingClears : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingClearall : public TQOutgoingClears
{
    Q_OBJECT
public:
    int destination() override { return 3; }
};

class TQOutgoingClearone : public TQOutgoingClears
{
    Q_OBJECT
};

class TQOutgoingMark : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingRemove : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingLeave : public TQOutgoingLine
{
    Q_OBJECT
public:
    int destination() override { return 2; }
    QString command() override { return QString(); }
};

class TQOutgoingGo : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override { return QString(); }
    void updateModel() override;
};

class TQOutgoingIgnore : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString command() override { return QString(); }
    void updateModel() override;

protected:
    virtual bool adds() const { return true; }
};

class TQOutgoingUnignore : public TQOutgoingIgnore
{
    Q_OBJECT
protected:
    bool adds() const override { return false; }
};
