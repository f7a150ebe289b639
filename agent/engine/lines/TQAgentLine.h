#pragma once
// The line factory and the processing pipeline of the agent's lines.
//
// Kinds. A kind ("IncomingJoin", "OutgoingLine", ...) names a line class
// "TQ" + kind. Classes are found through a registry kind -> (constructor,
// parameter keys), filled by registerKind<T>(kind) (T::getParameters() gives
// the keys). A family of line classes registers its kinds in one function
// called from registerLineFamilies() in TQAgentLine.cpp (the static library
// would drop object files that only self-register).
//
// Factory (processLineOfKind): an empty kind gives nothing; an unknown kind
// or a data count that differs from the class's key count logs
// "*** Bug in <kind> <data>." with a request to report it, and gives nothing.
// Otherwise the n-th value goes under the n-th key, the line gets the
// connection and kind, and process() runs at once.
//
// Pipeline (process): identify; stop when isIgnored(); channels =
// getChannels(); notifyPlugins(); updateModel(); respond(); when isVisible(),
// display() on the next pass of the main loop.
//
// Lifetime: a line the factory made stays alive until that next pass (its
// display has run by then) and is deleted there; the returned pointer is
// valid until then. A line made otherwise belongs to its maker; its delayed
// display is skipped when it is gone by then.
//
// Main thread only.

#include "agent/engine/lines/TQLine.h"

#include <QStringList>

class IRCException;
#include <QVariantList>
#include <QVariantMap>

class TQAgentLine : public TQLine
{
    Q_OBJECT
public:
    using Maker = TQAgentLine *(*)();
    struct KindEntry
    {
        Maker make = nullptr;
        QStringList parameters;
    };

    TQAgentLine();
    ~TQAgentLine() override;

    // ---- registry ---------------------------------------------------------
    static void registerKind(const QString &kind, Maker make, const QStringList &parameters);
    template<class T>
    static void registerKind(const QString &kind)
    {
        registerKind(kind, []() -> TQAgentLine * { return new T(); }, T::getParameters());
    }
    // Null for an unknown kind.
    static const KindEntry *kindEntry(const QString &kind);

    // ---- factory ----------------------------------------------------------
    static TQAgentLine *processLineOfKind(const QString &kind, const QVariantList &data,
                                          ZVAbstractConnection *connection);
    // An "IncomingRaw" line with the text twice, without a connection.
    static TQAgentLine *lineWithString(const QString &text);

    // ---- pipeline -----------------------------------------------------------
    void process() override;
    // Step 4: only while plug-ins are enabled and the class names an
    // operation; a failure inside the plug-ins is logged and the four keys
    // are still read back. Chats and a connection are taken back only when
    // they belong to the agent's connection list (else the line keeps its
    // own, and the refusal is logged).
    void notifyPlugins();
    // ZVRaw, ZVChannels, ZVNick, ZVDescription, ZVConnection.
    QVariantMap notifyDictionary();
    // The plug-in operation ("incomingJoin:" ...); null: none.
    virtual QString pluginSelector() const { return QString(); }
    // Writes the text to the connection when it is not empty.
    void send(const QString &text);
    // Hands the display dictionary to the display scheduler for `channels`.
    virtual void display();
    // Sends command() when it gives a text. A typed command refused while
    // it updates the model or builds its line (IRCException, as the writers
    // do) sends nothing, is not shown, and says why where it was typed.
    void respond();
    bool isRefused() const { return m_refused; }
    virtual void identify() {}
    // Sets "msgType" to model(). Overrides call it where their step says.
    virtual void updateModel();

    // Runs the delayed displays now (and deletes the factory's lines); the
    // main loop does it by itself on its next pass.
    static void runPendingDisplays();
    static qsizetype pendingDisplayCount();

private:
    void refuse(const IRCException &error);
    bool m_refused = false;
    static void scheduleDisplay(TQAgentLine *line);
    static void keepUntilNextPass(TQAgentLine *line);
};
