/*
 * Remembers typed lines with the name of their chat, oldest first, and steps through them for the
 * input field. forChannel() chooses between one shared history and one per chat; addString() on a
 * chat's own history also feeds the shared one. Lines found to be secret are never stored. m_index
 * is -1 while nobody is browsing; the first step back saves the unfinished input, which returns
 * after the newest entry.
 */
#include "gui/windows/input/AGHistoryController.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QRegularExpression>

namespace {
const char *const OwnHistoryName = "zvOwnHistory";

// Whether the user's alias that the agent would run for the typed command
// `line` makes a secret line of it ("/nsid pw" for "/msg NickServ ID $1"):
// its command, with the typed words in place of $1 to $3, as the agent
// fills it in.
bool aliasMakesSecret(const QString &line, const QString &name)
{
    const QString typed = IRCStringExtensions::formattedCommand(line);
    const QVariantList aliases = RBUserDefaults::standardUserDefaults()->value(QStringLiteral("aliases")).toList();
    for (const QVariant &value : aliases) {
        const QVariantMap alias = value.toMap();
        QString pattern = IRCStringExtensions::formattedCommand(alias.value(QStringLiteral("alias")).toString());
        if (pattern.isEmpty())
            continue;
        pattern = QLatin1Char('^') + pattern + QLatin1Char('$');
        // The last placeholder takes the rest of the line and the earlier ones as little as they
        // can. For "msg $1 $2", the line "msg bob hi there" gives "bob" and "hi there".
        const QString last = QStringLiteral("(.*)"), lazy = QStringLiteral("(.*?)");
        if (pattern.contains(QLatin1String("$3")))
            pattern.replace(QLatin1String("$3"), last).replace(QLatin1String("$2"), lazy).replace(QLatin1String("$1"), lazy);
        else if (pattern.contains(QLatin1String("$2")))
            pattern.replace(QLatin1String("$2"), last).replace(QLatin1String("$1"), lazy);
        else
            pattern.replace(QLatin1String("$1"), last);
        const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        // A pattern that is not a valid expression counts as no match, and the search goes on with
        // the next alias.
        const QRegularExpressionMatch match = expression.isValid() ? expression.match(typed) : QRegularExpressionMatch();
        if (!match.hasMatch())
            continue;
        // The first alias that matches is the one that runs.
        for (QString piece : alias.value(QStringLiteral("fullCommand")).toString().split(QLatin1Char(';'))) {
            // The command was split at its semicolons before the typed words go in, so a semicolon
            // among those words does not start a new piece.
            for (int g = 1; g <= match.lastCapturedIndex(); ++g) {
                QString text = match.captured(g);
                if (text.endsWith(QLatin1Char(' ')))
                    text.chop(1);
                piece.replace(QStringLiteral("$%1").arg(g), text);
            }
            piece = piece.replace(QLatin1String("$selectedchan"), name).trimmed();
            if (piece.isEmpty())
                continue;
            // A piece that is not a command is tested as a message to the chat, like a plain typed
            // line.
            if (IRCStringExtensions::isCommand(piece) ? IRCStringExtensions::isSecretLine(piece)
                                                      : IRCStringExtensions::isSecretLine(QStringLiteral("MSG %1 %2").arg(name, piece)))
                return true;
        }
        return false;
    }
    return false;
}

} // namespace

AGHistoryController::AGHistoryController(QObject *parent) : QObject(parent) {}

AGHistoryController *AGHistoryController::shared()
{
    ZCChannelController *chats = ZCChannelController::shared();
    auto *history = qobject_cast<AGHistoryController *>(chats->sharedHistoryController());
    if (!history) {
        // The chat controller becomes the parent, so the shared history lives as long as it does.
        history = new AGHistoryController(chats);
        chats->setSharedHistoryController(history);
    }
    return history;
}

AGHistoryController *AGHistoryController::ownOf(ZVChannelUI *chat)
{
    if (!chat)
        return nullptr;
    // The chat's history is its direct child with this name. It is made on first use and goes when
    // the chat is destroyed.
    auto *history = chat->findChild<AGHistoryController *>(QLatin1String(OwnHistoryName), Qt::FindDirectChildrenOnly);
    if (!history) {
        history = new AGHistoryController(chat);
        history->setObjectName(QLatin1String(OwnHistoryName));
    }
    return history;
}

AGHistoryController *AGHistoryController::forChannel(ZVChannelUI *chat)
{
    if (!chat)
        return nullptr;
    // The setting is read at each call, so a change applies from the next call on.
    return ZCController::shared()->globalHistory() ? shared() : ownOf(chat);
}

bool AGHistoryController::isSecret(const QString &text, const QString &name)
{
    if (IRCStringExtensions::isSecretLine(text))
        return true;
    // Plain lines go out as messages to the chat ("identify pw" typed in a
    // query with NickServ).
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        // A single slash marks a command, which is secret here only through an alias. A line
        // starting with two slashes is tested as plain text below.
        if (line.startsWith(QLatin1Char('/')) && !line.startsWith(QLatin1String("//"))) {
            if (aliasMakesSecret(line, name))
                return true;
            continue;
        }
        if (IRCStringExtensions::isSecretLine(QStringLiteral("MSG %1 %2").arg(name, line)))
            return true;
    }
    return false;
}

void AGHistoryController::append(const QString &text, const QString &name)
{
    if (!text.isEmpty() && !name.isEmpty() && !isSecret(text, name))
        m_current.append({text, name});
    // Browsing ends even when the line was not stored, so the next step back starts from the
    // newest entry.
    resetPosition();
}

void AGHistoryController::addString(const QString &text, const QString &name)
{
    append(text, name);
    AGHistoryController *all = shared();
    // Without this test, a line added to the shared history itself would be stored twice.
    if (all != this)
        all->append(text, name);
}

QString AGHistoryController::getOlder(const QString &currentInput)
{
    // At the oldest entry, further steps back stay on it.
    if (m_index == 0)
        return m_current.isEmpty() ? currentInput : m_current.first().text;
    if (m_index == -1) {
        m_currentBackup = currentInput;
        // Starts one past the newest entry. With three entries the index becomes 3 and position 2
        // is returned; with none, position -1 is out of range and the input comes back unchanged.
        m_index = int(m_current.size());
    }
    return stringAtPosition(m_index - 1);
}

QString AGHistoryController::getNewer(const QString &currentInput)
{
    if (m_index == -1)
        return currentInput;
    // With three entries, position 1 moves on to 2. From 2 there is nothing newer, so browsing
    // ends and the saved input is returned.
    if (m_index < int(m_current.size()) - 1)
        return stringAtPosition(m_index + 1);
    const QString typed = m_currentBackup;
    resetPosition();
    return typed;
}

QString AGHistoryController::stringAtPosition(int position)
{
    if (position < 0 || position >= int(m_current.size())) {
        // Copied first, because resetPosition() clears the backup.
        const QString typed = m_currentBackup;
        resetPosition();
        return typed;
    }
    m_index = position;
    return m_current.at(position).text;
}

void AGHistoryController::resetPosition()
{
    m_index = -1;
    m_currentBackup.clear();
}
