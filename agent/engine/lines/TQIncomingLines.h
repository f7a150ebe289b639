#pragma once
// The received-event line classes: messages, actions, CTCP requests and
// replies, notices, services and raw lines, joins, parts, quits, kicks,
// nickname changes and errors; and the mode, topic and channel-information
// lines. Each class declares its record keys (getParameters), where it is
// shown (destination), whether (isVisible, isIgnored), its sound, plain-log
// sentence, plug-in operation and model change.
//
// Decisions of this engine:
//  - A NickServ "STATUS" answer counts only for a nickname our NickServ
//    checker asked about in the last 60 s; any other is an ordinary line
//    (anyone can call themselves NickServ where services are down).
//  - A notice from a server (a sender without "!") goes to the console, not
//    into a new query named after the server.
//  - CTCP answers honour their switches and at most 4 go out per 10 s per
//    connection (TQIncomingMessageLines.h).
//  - The services' "QUOTE PASS <code>" notice is answered "PASS <code>".
//  - A topic change records the time as text (attribute 4), like the reply.
//  - FiSH goes through ZVFishSeam.
//
// registerIncomingLineKinds() registers every kind with the line factory.

#include "agent/engine/lines/TQIncomingLine.h"

class TQChannel;

void registerIncomingLineKinds();

// ---- messages --------------------------------------------------------------

class TQIncomingMessage : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    bool isIgnored() override;
    int destination() override;
    void updateModel() override;
    bool isVisible() override;
    bool isNoisy() override { return true; }
    int sound() override;
    std::optional<TQAlert> alert() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingMessage:"); }

    bool isPrivate() const;
    bool isNickServ() const { return m_isNickServ; }
    // From "NickServ", "STATUS nick level", about a name we asked for.
    bool isNickServStatusLine() const;

protected:
    void fillDisplayValues(DisplayValues &values) override;
    void updateBuddyFromStatus();
    bool m_isNickServ = false;
};

class TQIncomingAction : public TQIncomingMessage
{
    Q_OBJECT
public:
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingAction:"); }
};

class TQIncomingCTCPRequest : public TQIncomingMessage
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString model() override { return QStringLiteral("msgNotice"); }
    bool isIgnored() override;
    int destination() override;
    std::optional<TQAlert> alert() override;
    // Sounds and alerts of requests keep to the answers' rate, with a budget
    // of their own.
    bool mayNotify() override;
    // Asks the limiter before anything of the answer is made.
    QString command() override;
};

class TQIncomingCTCP : public TQIncomingCTCPRequest
{
    Q_OBJECT
};

// ---- notices -----------------------------------------------------------------

class TQIncomingNotice : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    bool isIgnored() override;
    int destination() override;
    void updateModel() override;
    bool isVisible() override;
    bool isNoisy() override { return true; }
    int sound() override { return 8; }
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingNotice:"); }

    bool isPrivate() const;
    bool isNickServ() const { return m_isNickServ; }
    bool isKeyX() const { return m_isKeyX; }
    void setIsKeyX(bool on) { m_isKeyX = on; }

protected:
    void fillDisplayValues(DisplayValues &values) override;
    void runTests();
    bool m_isNickServ = false;
    bool m_isKeyX = false;
    bool m_tested = false;
};

class TQIncomingCTCPReply : public TQIncomingNotice
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString model() override { return QStringLiteral("msgNotice"); }
    void updateModel() override;
    // Seconds since 1970 now (tests set their own).
    static void setClock(std::function<double()> clock);

protected:
    void fillDisplayValues(DisplayValues &values) override;
    QString plainDescriptionBody() override;
};

class TQIncomingNotice0 : public TQIncomingNotice
{
    Q_OBJECT
};
class TQIncomingNotice1 : public TQIncomingNotice
{
    Q_OBJECT
};

class TQIncomingRaw : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 0; }
};

class TQIncomingNoticeAuth : public TQIncomingRaw
{
    Q_OBJECT
public:
    int destination() override { return 4; }
    QString plainDescriptionBody() override { return getDescription(); }
    // "PASS <code>" for a notice holding "QUOTE PASS <code>" once.
    QString command() override;

protected:
    void fillDisplayValues(DisplayValues &values) override;
};

// ---- membership --------------------------------------------------------------

class TQIncomingJoin : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 7; }
    bool isVisible() override;
    int sound() override { return 2; }
    void updateModel() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingJoin:"); }
};
class TQIncomingJoin0 : public TQIncomingJoin
{
    Q_OBJECT
};
class TQIncomingJoin1 : public TQIncomingJoin
{
    Q_OBJECT
};

class TQIncomingJoinProblem : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    std::optional<TQAlert> alert() override;
};

class TQIncomingPart : public TQIncomingLine
{
    Q_OBJECT
public:
    int destination() override { return 7; }
    bool isVisible() override;
    int sound() override { return 3; }
    void updateModel() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingPart:"); }
};
class TQIncomingPart0 : public TQIncomingPart
{
    Q_OBJECT
public:
    static QStringList getParameters();
};
class TQIncomingPart1 : public TQIncomingPart
{
    Q_OBJECT
public:
    static QStringList getParameters();
};

class TQIncomingQuit : public TQIncomingLine
{
    Q_OBJECT
public:
    int destination() override { return 5; }
    bool isVisible() override;
    int sound() override { return 4; }
    void updateModel() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingQuit:"); }
};
class TQIncomingQuit0 : public TQIncomingQuit
{
    Q_OBJECT
public:
    static QStringList getParameters();
};
class TQIncomingQuit1 : public TQIncomingQuit
{
    Q_OBJECT
public:
    static QStringList getParameters();
};

class TQIncomingKick : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 7; }
    int sound() override { return 5; }
    void updateModel() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingKick:"); }
};

class TQIncomingNick : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 5; }
    bool isVisible() override;
    void updateModel() override;
    QString plainDescriptionBody() override;
    QString pluginSelector() const override { return QStringLiteral("incomingNick:"); }
};

class TQIncomingError : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 4; }
    bool isVisible() override { return false; }
    void updateModel() override;
};

class TQIncomingWho : public TQIncomingLine
{
    Q_OBJECT
public:
    bool isVisible() override { return false; }
};
class TQIncomingWhoReply : public TQIncomingWho
{
    Q_OBJECT
public:
    static QStringList getParameters();
};
class TQIncomingWhoReply0 : public TQIncomingWhoReply
{
    Q_OBJECT
};
class TQIncomingWhoReply1 : public TQIncomingWhoReply
{
    Q_OBJECT
};
class TQIncomingWhoReplyEnd : public TQIncomingWho
{
    Q_OBJECT
public:
    static QStringList getParameters();
};

// ---- modes, topics, channel information ----------------------------------------

class TQIncomingMode : public TQIncomingLine
{
    Q_OBJECT
public:
    bool isVisible() override { return false; }
    void updateModel() override;
    QString pluginSelector() const override { return QStringLiteral("incomingMode:"); }

protected:
    // The chat the modes apply to (the channel, or the console for a user mode).
    TQChannel *modeChat() const;
};

class TQIncomingModeChange : public TQIncomingMode
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override;
    bool isVisible() override;
    int sound() override { return 9; }
    QString plainDescriptionBody() override;
};

class TQIncomingModeReply : public TQIncomingMode
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 7; }
    bool isVisible() override;
    // The reply is the channel's whole mode set: it replaces what the
    // channel held, a key assumed from the join included.
    void updateModel() override;
};

class TQIncomingTopic : public TQIncomingLine
{
    Q_OBJECT
public:
    int destination() override { return 7; }
    // The topic text: decrypted for a chat with FiSH (announced when it came
    // in clear), else without formatting codes.
    QString getTopic();

protected:
    TQChannel *topicChat() const;
};

class TQIncomingTopicReply : public TQIncomingTopic
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    bool isVisible() override;
};

class TQIncomingTopicDetailsReply : public TQIncomingTopic
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    bool isVisible() override;
};

class TQIncomingTopicChange : public TQIncomingTopic
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    QString plainDescriptionBody() override;
    // Seconds since 1970 now (tests set their own).
    static void setClock(std::function<double()> clock);
};

class TQIncomingChanInfo : public TQIncomingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 7; }
    bool isVisible() override { return false; }
    void updateModel() override;
};
