/*
 * Compiles the user's aliases into patterns and finds the one a typed line matches.
 * loadPreferences stores the list and then has changeRegs rebuild m_regs from it; setAliases alone
 * leaves the old patterns in use until changeRegs runs. findInString searches m_regs, not the
 * stored list.
 */
#include "agent/engine/lines/ZVAliasController.h"

#include "core/utilities/text/IRCStringExtensions.h"

RB_SHARED_CLASS(ZVAliasController);

ZVAliasController::ZVAliasController(QObject *parent) : RBSharedObject(parent) {}

QVariantMap ZVAliasController::defaults() const
{
    const QVariantMap say{{QStringLiteral("alias"), QStringLiteral("/say $1")},
                          {QStringLiteral("fullCommand"), QStringLiteral("/msg $selectedchan $1")}};
    return {{QStringLiteral("aliases"), QVariantList{say}}};
}

void ZVAliasController::loadPreferences(const QVariantMap &values)
{
    setAliases(values.value(QStringLiteral("aliases")).toList());
    changeRegs();
}

void ZVAliasController::changeRegs()
{
    m_regs = generateRegsFromArray(m_aliases);
}

QString ZVAliasController::patternForAlias(const QString &alias)
{
    const QString command = IRCStringExtensions::formattedCommand(alias);
    // Without this an empty form would become "^$", a pattern that matches an empty line.
    if (command.isEmpty())
        return QString();
    QString pattern = QLatin1Char('^') + command + QLatin1Char('$');
    const QString last = QStringLiteral("(.*)");
    const QString lazy = QStringLiteral("(.*?)");
    // The highest placeholder present is tested first, since it alone gets the greedy group. With
    // "$1 $2 $3" and the arguments "a b c d", $1 takes "a", $2 takes "b" and $3 takes "c d".
    if (pattern.contains(QLatin1String("$3"))) {
        pattern.replace(QLatin1String("$3"), last);
        pattern.replace(QLatin1String("$2"), lazy);
        pattern.replace(QLatin1String("$1"), lazy);
    } else if (pattern.contains(QLatin1String("$2"))) {
        pattern.replace(QLatin1String("$2"), last);
        pattern.replace(QLatin1String("$1"), lazy);
    } else if (pattern.contains(QLatin1String("$1"))) {
        pattern.replace(QLatin1String("$1"), last);
    }
    return pattern;
}

QList<ZVAliasController::Entry> ZVAliasController::generateRegsFromArray(const QVariantList &aliases)
{
    // Emptied here because a call replaces the mnemonics, whichever list it is given.
    m_mnemonics.clear();
    QList<Entry> regs;
    for (const QVariant &value : aliases) {
        const QVariantMap alias = value.toMap();
        const QString command = IRCStringExtensions::formattedCommand(alias.value(QStringLiteral("alias")).toString());
        if (command.isEmpty())
            continue;
        m_mnemonics.append(IRCStringExtensions::mnemonic(command));
        std::optional<TQRegex> regex =
            TQRegex::regexWithPattern(patternForAlias(alias.value(QStringLiteral("alias")).toString()),
                                      TQRegex::CaseInsensitive);
        if (regex)
            regs.append(Entry{*regex, alias});
    }
    return regs;
}

std::optional<ZVAliasController::Found> ZVAliasController::findInString(const QString &line) const
{
    // The first match wins, so order matters: "/x $1" placed before "/x $1 $2" also takes "x a b".
    // The fullCommand goes back with its placeholders unfilled.
    for (const Entry &entry : m_regs) {
        if (std::optional<TQRegexMatch> match = entry.regex.findInString(line))
            return Found{*match, entry.alias.value(QStringLiteral("fullCommand")).toString()};
    }
    return std::nullopt;
}
