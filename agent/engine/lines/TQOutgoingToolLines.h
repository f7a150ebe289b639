#pragma once
// Typed commands that act on the user's presence, nickname and connections,
// on FiSH keys and on the agent itself: away and back, nickname, quit,
// server, time-out, kill, DCC, the Blowfish key commands, debug, reload,
// list and mute. The matcher makes them with the kind "Outgoing" + key; the
// values are the typed line followed by the pattern's groups.
//
// "The chat" below is the line's chat (destination 1: the chat selected in
// the front end); texts are shown there as lines of their own (echo).
//
// Decisions of this engine:
//  - Blowfish Set and Get never show the key, only its fingerprint (the first
//    8 hex digits of the SHA-256 of its UTF-8 bytes): chat lines are
//    mirrored, logged and archived.
//  - SERVER takes host, port and password as single tokens; the password is
//    put into the credential store under the server at once.
//  - SERVER without an argument asks the attached front end for its
//    new-connection editor; without a front end nothing happens.
//  - AWAY while available with no away message configured sends
//    "AWAY :Away": "AWAY :" with nothing after it would mark the user back.
//
// registerOutgoingToolLineKinds() registers every kind with the line factory.
// Main thread only.

#include "agent/engine/lines/TQOutgoingLine.h"

#include <QList>
#include <QPointer>

#include <optional>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVAbstractPerson;

void registerOutgoingToolLineKinds();

namespace TQOutgoingTools {
// The fingerprint shown for a FiSH key: the first 8 lower-case hex digits of
// the SHA-256 of its UTF-8 bytes.
QString keyFingerprint(const QString &key);
// The away message used when the status settings give none.
QString fallbackAwayMessage();
} // namespace TQOutgoingTools

// ---- away and back ---------------------------------------------------------------

// The common part of the away commands: the away targets and the writing of
// the AWAY line (to every connection with "awayAll", else to the line's).
class TQOutgoingAwayLine : public TQOutgoingLine
{
    Q_OBJECT
public:
    int destination() override { return 0; }
    QString pluginSelector() const override { return QStringLiteral("outgoingAway:"); }
    QString command() override;

protected:
    // The own persons on every connection ("awayAll"), else the line's.
    QList<ZVAbstractPerson *> awayTargets() const;
    static void setStatusOf(const QList<ZVAbstractPerson *> &targets, qint16 status, const QString &message);
    // The status of the connection's current identity (0 when none).
    qint16 identityStatus() const;
    // Writes `line` to every connection when "awayAll" is on; else command()
    // gives it to the pipeline.
    void sendAwayLine(const QString &line);

private:
    QString m_line;
};

class TQOutgoingAwayReasonless : public TQOutgoingAwayLine
{
    Q_OBJECT
public:
    void updateModel() override;
};

class TQOutgoingAwayReason : public TQOutgoingAwayLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
};

class TQOutgoingBack : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override { return QString(); }
};

// ---- nickname and quit -----------------------------------------------------------------

class TQOutgoingNick : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    QString pluginSelector() const override { return QStringLiteral("outgoingNick:"); }
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingQuitReasonless : public TQOutgoingLine
{
    Q_OBJECT
public:
    int destination() override { return 2; }
    bool isVisible() override { return true; }
    QString pluginSelector() const override { return QStringLiteral("outgoingQuit:"); }
    void updateModel() override;
    QString command() override { return QString(); }

protected:
    virtual QString quitMessage() const;
};

class TQOutgoingQuitReason : public TQOutgoingQuitReasonless
{
    Q_OBJECT
public:
    static QStringList getParameters();

protected:
    QString quitMessage() const override { return getDescription(); }
};

// ---- server and time-out ----------------------------------------------------------------

class TQOutgoingServerArgless : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingServerArg : public TQOutgoingServerArgless
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;

    struct Address
    {
        QString host;
        quint64 port = 0; // 0: the server's default
        bool secure = false;
        QString password;
    };
    // "host[:[+]port] [password]"; nullopt for an empty text.
    static std::optional<Address> parse(const QString &text);
};

class TQOutgoingTimeoutArgless : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingTimeoutArg : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    QString command() override { return QString(); }
};

// ---- kill and DCC ------------------------------------------------------------------------

class TQOutgoingKillReasonless : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 0; }
    QString command() override;

protected:
    virtual QString reason() const { return QStringLiteral("Killed"); }
};

class TQOutgoingKillReason : public TQOutgoingKillReasonless
{
    Q_OBJECT
public:
    static QStringList getParameters();

protected:
    QString reason() const override { return getDescription(); }
};

class TQOutgoingDCC : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    int destination() override { return 0; }
    void updateModel() override;
    QString command() override { return QString(); }
};

// ---- FiSH keys ------------------------------------------------------------------------------

class TQOutgoingBlowfishLine : public TQOutgoingLine
{
    Q_OBJECT
public:
    QString command() override { return QString(); }

protected:
    void show(const QString &text) const;
};

class TQOutgoingBlowfishSet : public TQOutgoingBlowfishLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
};

class TQOutgoingBlowfishGet : public TQOutgoingBlowfishLine
{
    Q_OBJECT
public:
    void updateModel() override;
};

class TQOutgoingBlowfishDel : public TQOutgoingBlowfishLine
{
    Q_OBJECT
public:
    void updateModel() override;
};

class TQOutgoingBlowfishExcArg : public TQOutgoingBlowfishLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
};

class TQOutgoingBlowfishExcArgless : public TQOutgoingBlowfishLine
{
    Q_OBJECT
public:
    void updateModel() override;
};

// ---- the agent itself --------------------------------------------------------------------------

class TQOutgoingDebug : public TQOutgoingLine
{
    Q_OBJECT
public:
    // RAW 0, ECHO 1, STRESS 2, HTML 3, BUFFER 4, LINES 5, JAVASCRIPT 6.
    static const QStringList &debugCommands();
    static QStringList getParameters();
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingReload : public TQOutgoingLine
{
    Q_OBJECT
public:
    static QStringList getParameters();
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingList : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingMute : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override { return QString(); }
};

class TQOutgoingUnmute : public TQOutgoingLine
{
    Q_OBJECT
public:
    void updateModel() override;
    QString command() override { return QString(); }
};
