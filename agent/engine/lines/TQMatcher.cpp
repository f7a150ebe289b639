/*
 * Decides what becomes of a line the user typed. The table is turned into two parallel lists, keys
 * and compiled patterns, and the first pattern that matches gives the kind and values of the line
 * handed to TQAgentLine. A line that no pattern takes is offered to scripts, then aliases, then
 * plug-ins, and at last goes out as it is. The pieces of an alias come back through the same
 * dispatch, with m_isAlias set before each of them so that they skip the alias step.
 */
#include "agent/engine/lines/TQMatcher.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/text/IRCStringExtensions.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMatcher, "zerovan.engine.matcher")

// The resource lives in the engine's object files, which reach programs
// through a static library: a call that names it keeps it linked.
static void initCommandResource()
{
    // Q_INIT_RESOURCE declares a function of its own, so Qt requires it to be used outside any
    // namespace; this helper therefore can't move into the anonymous one below.
    Q_INIT_RESOURCE(commands);
}

namespace {

const QString kTablePath = QStringLiteral(":/agent/commands.plist");

bool lessIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

ZVAbstractChannel *matcherSelectedChat()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    return agent ? agent->selectedChannel() : nullptr;
}

} // namespace

TQMatcher::TQMatcher(QObject *parent) : RBSharedObject(parent)
{
    load(commandTable());
}

TQMatcher::TQMatcher(const QVariantMap &table, QObject *parent) : RBSharedObject(parent)
{
    load(table);
}

QVariantMap TQMatcher::commandTable()
{
    // Has to run before the file is opened: until the resource is registered, the ":/agent" path
    // may not exist in a program that links the engine statically.
    initCommandResource();
    QFile file(kTablePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMatcher) << "Cannot read the command table" << kTablePath;
        return {};
    }
    const QVariant table = RBPlist::readXml(file.readAll());
    if (table.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcMatcher) << "The command table is not a dictionary";
        return {};
    }
    return table.toMap();
}

void TQMatcher::load(const QVariantMap &table)
{
    m_isAlias = false;
    m_keys.clear();
    m_exprs.clear();
    m_mnemonics.clear();
    QStringList keys = table.keys();
    // The order decides which command wins when two patterns fit the same line. Keys that differ
    // only in case compare as equal here and keep the order QMap gave them, so the result is the
    // same on each run.
    std::stable_sort(keys.begin(), keys.end(), lessIgnoringCase);
    for (const QString &key : keys) {
        const QVariant value = table.value(key);
        if (value.typeId() == QMetaType::QString) {
            appendKey(key, value.toString());
        } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            for (const QVariant &pattern : value.toList())
                if (pattern.typeId() == QMetaType::QString)
                    appendKey(key, pattern.toString());
        }
    }
}

void TQMatcher::appendKey(const QString &key, const QString &pattern)
{
    // Registering comes first because it can fail; adding the key before it would shift the later
    // keys against their patterns. A key with three patterns stands in m_keys three times.
    if (!registerPatternWithString(pattern)) {
        qCWarning(lcMatcher).noquote() << "Command pattern of" << key << "does not compile:" << pattern;
        return;
    }
    m_keys.append(key);
}

bool TQMatcher::registerPatternWithString(const QString &pattern)
{
    std::optional<TQRegex> regex = TQRegex::regexWithPattern(QStringLiteral("^%1$").arg(pattern), 0);
    if (!regex)
        return false;
    m_exprs.append(*regex);
    const QString word = mnemonicForPattern(pattern);
    if (word.size() > 1 && !m_mnemonics.contains(word))
        m_mnemonics.append(word);
    return true;
}

QString TQMatcher::mnemonicForPattern(const QString &pattern)
{
    QString word = pattern.section(QLatin1Char(' '), 0, 0);
    const qsizetype paren = word.indexOf(QLatin1Char('('));
    if (paren >= 0)
        word.truncate(paren);
    return word.toLower();
}

std::optional<TQMatcher::Match> TQMatcher::matchLine(const QString &line) const
{
    // The setters can replace either list alone, so the shorter one sets the bound.
    const qsizetype count = std::min(m_keys.size(), m_exprs.size());
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<TQRegexMatch> found = m_exprs[i].findInString(line);
        if (!found)
            continue;
        // Group 0, the whole match, fills the first value; since patterns are anchored at both
        // ends, that is the typed line.
        Match match{m_keys[i], {}};
        match.values.reserve(found->count());
        for (int g = 0; g < found->count(); ++g) {
            const QString text = found->groupAtIndex(g);
            // An unset group still fills its slot, so the count never changes.
            match.values.append(text.isNull() ? QString(QLatin1String("")) : text);
        }
        return match;
    }
    return std::nullopt;
}

TQAgentLine *TQMatcher::processOutgoingLine(const QString &line, ZVAbstractConnection *connection)
{
    // Reading the flag also clears it, so it covers this one line. Lines that its handling sends
    // back through the matcher, as TQOutgoingQuery does, may use aliases again.
    const bool fromAlias = std::exchange(m_isAlias, false);
    if (line.isEmpty())
        return nullptr;
    ZVAgentProtocol *agent = ZVCoreBridge::agent();

    QString kind;
    QVariantList values;
    if (std::optional<Match> match = matchLine(line)) {
        kind = QStringLiteral("Outgoing") + match->key;
        values = std::move(match->values);
        // For a line the table knows, a plug-in is told of it but doesn't take it over; the line
        // is still made below. Without a table match, the same plug-in call ends the dispatch.
        if (agent && agent->pluginRespondsToString(line))
            agent->pluginProcessString(line, connection);
    } else {
        if (agent && agent->scriptRespondsToString(line)) {
            agent->scriptProcessString(line);
            return nullptr;
        }
        // Skipped for pieces of an expansion, so an alias "hi" that expands to "hi" ends instead
        // of calling itself forever.
        if (!fromAlias) {
            if (std::optional<ZVAliasController::Found> alias = ZVAliasController::shared()->findInString(line))
                return processAlias(*alias, connection);
        }
        if (agent && agent->pluginRespondsToString(line)) {
            agent->pluginProcessString(line, connection);
            return nullptr;
        }
        kind = QStringLiteral("OutgoingLine");
        values = {line};
    }
    return TQAgentLine::processLineOfKind(kind, values, connection);
}

QStringList TQMatcher::expandAlias(const ZVAliasController::Found &alias, ZVAbstractConnection *connection)
{
    if (alias.fullCommand.isEmpty())
        return {};
    // Split first: what the user typed into a group never adds a command.
    const QStringList pieces = alias.fullCommand.split(QLatin1Char(';'));
    ZVAbstractChannel *selected = matcherSelectedChat();
    const QString selectedName = selected ? selected->name() : QString();
    const QString nick = connection ? connection->nickname() : QString();
    const QString selectedChan = QStringLiteral("$selectedchan");
    const QString nickToken = QStringLiteral("$nick");

    QStringList commands;
    bool usedSelected = false;
    for (QString piece : pieces) {
        for (int g = 1; g < alias.match.count(); ++g) {
            // A group that took in the blank after a word loses that one blank: "bob " goes in as
            // "bob".
            QString text = alias.match.groupAtIndex(g);
            if (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            piece.replace(QStringLiteral("$%1").arg(g), text);
        }
        if (piece.contains(selectedChan)) {
            usedSelected = true;
            piece.replace(selectedChan, selectedName);
        }
        piece.replace(nickToken, nick);
        commands.append(piece.trimmed());
    }
    // One use of "$selectedchan" with no chat or a console selected drops the whole alias, not
    // just that piece, so it isn't run by halves.
    if (usedSelected && (!selected || selected->isConsole()))
        return {};

    QStringList out;
    for (const QString &piece : std::as_const(commands)) {
        if (piece.isEmpty())
            continue;
        if (IRCStringExtensions::isCommand(piece)) {
            out.append(IRCStringExtensions::formattedCommand(piece));
        } else if (auto *chat = dynamic_cast<TQChannel *>(selected)) {
            out.append(chat->rawMessageWithContent(piece));
        }
    }
    return out;
}

TQAgentLine *TQMatcher::processAlias(const ZVAliasController::Found &alias, ZVAbstractConnection *connection)
{
    TQAgentLine *last = nullptr;
    // All pieces are worked out before the first one runs, so a piece that selects another chat
    // doesn't change "$selectedchan" in those after it.
    const QStringList commands = expandAlias(alias, connection);
    for (const QString &command : commands) {
        // Set anew for each piece, because processOutgoingLine clears it.
        m_isAlias = true;
        last = processOutgoingLine(command, connection);
    }
    m_isAlias = false;
    return last;
}

QStringList TQMatcher::allMnemonics() const
{
    QStringList all = m_mnemonics;
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent()) {
        all += agent->scriptMnemonics();
        all += agent->pluginMnemonics();
    }
    all += ZVAliasController::shared()->mnemonics();
    std::stable_sort(all.begin(), all.end(), lessIgnoringCase);
    return all;
}

QStringList TQMatcher::mnemonicsWithPrefix(const QString &prefix) const
{
    const QStringList all = allMnemonics();
    if (prefix.isEmpty())
        return all;
    const QString lower = prefix.toLower();
    QStringList out;
    for (const QString &word : all)
        if (word.startsWith(lower))
            out.append(word);
    return out;
}
