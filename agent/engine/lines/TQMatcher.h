#pragma once
// What a typed command line becomes: a typed-command line of the kind
// "Outgoing" + key of the command table, a user script, an alias expansion,
// a plug-in command, or, when nothing claims it, the line sent to the server
// unchanged (kind "OutgoingLine").
//
// The command table is the property list "commands.plist" compiled into the
// agent (Qt resource ":/agent/commands.plist"): key -> one pattern or a list
// of patterns. Keys are tried in case-insensitive order (a key's patterns in
// list order); each pattern must match the whole line ("^pattern$") with the
// case of letters respected and has one capture group fewer than its class
// has parameter keys: the values are the whole line followed by the groups,
// a group that took no part giving "". Patterns run through TQRegex, which
// has match and depth limits, so a typed line can never stall the agent.
//
// Aliases: an expansion is split at ";" before "$1", "$2", ... are put in,
// so a ";" inside a typed argument never starts a second command; no piece
// of an expansion is matched against the aliases again.
//
// Main thread only.

#include "agent/engine/lines/ZVAliasController.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/text/TQRegex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class TQAgentLine;
class ZVAbstractConnection;

class TQMatcher : public RBSharedObject
{
    Q_OBJECT
public:
    // The shipped command table (init).
    Q_INVOKABLE explicit TQMatcher(QObject *parent = nullptr);
    // Another table (tests): key -> pattern text or list of pattern texts.
    explicit TQMatcher(const QVariantMap &table, QObject *parent = nullptr);

    static TQMatcher *shared() { return sharedInstance<TQMatcher>(); }

    // The shipped table as read from the resource (empty when unreadable).
    static QVariantMap commandTable();

    // Appends the key and registers the pattern; a pattern that does not
    // compile is logged and neither is kept, so keys and patterns stay
    // parallel.
    void appendKey(const QString &key, const QString &pattern);
    // Compiles "^pattern$" (case respected) and appends it; adds the
    // pattern's command word to outMnemonics when longer than 1 character
    // and new. False when the pattern does not compile.
    bool registerPatternWithString(const QString &pattern);
    // 'MSG (\S+) (.*)' -> "msg", 'WHO(.*)' -> "who".
    static QString mnemonicForPattern(const QString &pattern);

    // The kind and values of the first pattern that matches (no script,
    // alias or plug-in involved).
    struct Match
    {
        QString key;
        QVariantList values;
    };
    std::optional<Match> matchLine(const QString &line) const;

    // The dispatch: table, then script, alias (not inside an expansion),
    // plug-in, else "OutgoingLine". Gives the line made, or null.
    TQAgentLine *processOutgoingLine(const QString &line, ZVAbstractConnection *connection);
    // Runs an alias found for a typed line; the result of its last piece.
    TQAgentLine *processAlias(const ZVAliasController::Found &alias, ZVAbstractConnection *connection);
    // The pieces an alias expands to, in command form, in order; empty when
    // nothing is to be sent ("$selectedchan" without a selected channel).
    static QStringList expandAlias(const ZVAliasController::Found &alias, ZVAbstractConnection *connection);

    // outMnemonics, then those of scripts, plug-ins and aliases, sorted
    // ignoring case (duplicates between the sources stay).
    QStringList allMnemonics() const;
    // Those of allMnemonics that begin with the lower-cased prefix (all of
    // them for an empty prefix).
    QStringList mnemonicsWithPrefix(const QString &prefix) const;

    QStringList ouKeys() const { return m_keys; }
    void setOuKeys(const QStringList &keys) { m_keys = keys; }
    QList<TQRegex> ouExprsArray() const { return m_exprs; }
    void setOuExprsArray(const QList<TQRegex> &exprs) { m_exprs = exprs; }
    QStringList outMnemonics() const { return m_mnemonics; }
    void setOutMnemonics(const QStringList &mnemonics) { m_mnemonics = mnemonics; }
    bool isAlias() const { return m_isAlias; }
    void setIsAlias(bool on) { m_isAlias = on; }

private:
    void load(const QVariantMap &table);

    QStringList m_keys;
    QList<TQRegex> m_exprs;
    QStringList m_mnemonics;
    bool m_isAlias = false;
};
