#pragma once
// The user's command aliases as matching patterns. Each alias is a
// dictionary with "alias" (the typed form, with the placeholders $1, $2, $3)
// and "fullCommand" (what it stands for). The typed form becomes an anchored,
// case-insensitive pattern: the last placeholder takes the rest of the line,
// earlier ones as little as they can ("/kb $1 $2" -> "^KB (.*?) (.*)$").
// Patterns run with the regex wrapper's match and depth limits, so a costly
// alias cannot stall the agent on typed text.
//
// A preference observer of the key "aliases".

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/text/TQRegex.h"

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class ZVAliasController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    // One usable alias: its compiled pattern and the alias dictionary.
    struct Entry
    {
        TQRegex regex;
        QVariantMap alias;
    };
    // What findInString() gives: the match and the alias's "fullCommand".
    struct Found
    {
        TQRegexMatch match;
        QString fullCommand;
    };

    Q_INVOKABLE explicit ZVAliasController(QObject *parent = nullptr);

    static ZVAliasController *shared() { return sharedInstance<ZVAliasController>(); }

    // "aliases" -> [{"alias": "/say $1", "fullCommand": "/msg $selectedchan $1"}]
    QVariantMap defaults() const override;
    // Takes "aliases", then changeRegs().
    void loadPreferences(const QVariantMap &values) override;

    void changeRegs();
    // The patterns of the usable aliases, in order; rebuilds mnemonics().
    // An alias without a typed form, or whose pattern does not compile, is
    // skipped.
    QList<Entry> generateRegsFromArray(const QVariantList &aliases);
    // The first alias whose pattern matches the whole command line.
    std::optional<Found> findInString(const QString &line) const;

    QVariantList aliases() const { return m_aliases; }
    void setAliases(const QVariantList &aliases) { m_aliases = aliases; }
    QList<Entry> regs() const { return m_regs; }
    void setRegs(const QList<Entry> &regs) { m_regs = regs; }
    // The command word of each usable alias, lower case.
    QStringList mnemonics() const { return m_mnemonics; }
    void setMnemonics(const QStringList &mnemonics) { m_mnemonics = mnemonics; }

    // The pattern text an alias form gives ("" when it has no command).
    static QString patternForAlias(const QString &alias);

private:
    QVariantList m_aliases;
    QList<Entry> m_regs;
    QStringList m_mnemonics;
};
