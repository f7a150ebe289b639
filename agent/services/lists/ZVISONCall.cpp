/*
 * Splits the entries of one poll into online and offline by lower-cased name.
 */
#include "agent/services/lists/ZVISONCall.h"

#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractChannel.h"

#include <QSet>

QString ZVISONCall::nameOf(const QObject *entry)
{
    if (const auto *chat = qobject_cast<const ZVAbstractChannel *>(entry))
        return chat->name();
    if (const auto *buddy = qobject_cast<const ZVAbstractPseudoPerson *>(entry))
        return buddy->content();
    return QString();
}

void ZVISONCall::parseReply(const QStringList &onlineNames)
{
    QSet<QString> online;
    for (const QString &name : onlineNames)
        if (!name.isEmpty())
            online.insert(name.toLower());
    for (const QPointer<QObject> &entry : std::as_const(m_queue)) {
        // An entry deleted since the line was sent ends up in neither list.
        if (!entry)
            continue;
        (online.contains(nameOf(entry).toLower()) ? m_on : m_off).append(entry);
    }
    // Emptying the queue keeps a second reply from sorting the same entries twice.
    m_queue.clear();
    m_processed = true;
}
