#include "gui/windows/input/AGHistoryController.h"

#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/core/controllers/ZCChannelController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QRegularExpression>

namespace {
const char *const OwnHistoryName = "zvOwnHistory";
}

AGHistoryController::AGHistoryController(QObject *parent) : QObject(parent) {}

AGHistoryController *AGHistoryController::shared()
{
    ZCChannelController *chats = ZCChannelController::shared();
    auto *history = qobject_cast<AGHistoryController *>(chats->sharedHistoryController());
    if (!history) {
        history = new AGHistoryController(chats);
        chats->setSharedHistoryController(history);
    }
    return history;
}

AGHistoryController *AGHistoryController::ownOf(ZVChannelUI *chat)
{
    if (!chat)
        return nullptr;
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
    return ZCController::shared()->globalHistory() ? shared() : ownOf(chat);
}

bool AGHistoryController::isSecret(const QString &text, const QString &name)
{
    if (IRCStringExtensions::isSecretLine(text))
        return true;
    // Plain lines go out as messages to the chat ("identify pw" typed in a
    // query with NickServ).
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        if (line.startsWith(QLatin1Char('/')) && !line.startsWith(QLatin1String("//")))
            continue;
        if (IRCStringExtensions::isSecretLine(QStringLiteral("MSG %1 %2").arg(name, line)))
            return true;
    }
    return false;
}

void AGHistoryController::append(const QString &text, const QString &name)
{
    if (!text.isEmpty() && !name.isEmpty() && !isSecret(text, name))
        m_current.append({text, name});
    resetPosition();
}

void AGHistoryController::addString(const QString &text, const QString &name)
{
    append(text, name);
    AGHistoryController *all = shared();
    if (all != this)
        all->append(text, name);
}

QString AGHistoryController::getOlder(const QString &currentInput)
{
    if (m_index == 0)
        return m_current.isEmpty() ? currentInput : m_current.first().text;
    if (m_index == -1) {
        m_currentBackup = currentInput;
        m_index = int(m_current.size());
    }
    return stringAtPosition(m_index - 1);
}

QString AGHistoryController::getNewer(const QString &currentInput)
{
    if (m_index == -1)
        return currentInput;
    if (m_index < int(m_current.size()) - 1)
        return stringAtPosition(m_index + 1);
    const QString typed = m_currentBackup;
    resetPosition();
    return typed;
}

QString AGHistoryController::stringAtPosition(int position)
{
    if (position < 0 || position >= int(m_current.size())) {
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
