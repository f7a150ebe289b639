/*
 * Keeps handlers under increasing ids and runs those that match a posted name in the order they
 * were added. A token calls remove() from its destructor through a plain pointer, so the center
 * has to outlive its tokens.
 */
#include "core/utilities/observing/RBNotificationCenter.h"

RBNotificationCenter::Token::~Token()
{
    if (m_center)
        m_center->remove(m_id);
}

RBNotificationCenter &RBNotificationCenter::defaultCenter()
{
    static RBNotificationCenter center;
    return center;
}

std::unique_ptr<RBNotificationCenter::Token> RBNotificationCenter::addObserver(const QString &name,
                                                                               Handler handler)
{
    QMutexLocker lock(&m_mutex);
    const quint64 id = m_nextId++;
    m_entries.insert(id, Entry{name, std::make_shared<Handler>(std::move(handler))});
    m_order.append(id);
    return std::unique_ptr<Token>(new Token(this, id));
}

void RBNotificationCenter::remove(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(id);
    m_order.removeOne(id);
}

void RBNotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    // Snapshot the handlers so observers may add or drop observations while handling.
    QList<std::pair<quint64, std::shared_ptr<Handler>>> targets;
    {
        QMutexLocker lock(&m_mutex);
        // The hash has no order of its own; this list supplies it.
        for (quint64 id : std::as_const(m_order)) {
            const Entry &entry = m_entries[id];
            if (entry.name.isEmpty() || entry.name == name)
                targets.append({id, entry.handler});
        }
    }
    const RBNotification note{name, object, userInfo};
    for (const auto &[id, handler] : targets) {
        {
            // The lock covers the lookup and not the call, since a handler may itself add, drop or
            // post. The shared pointer keeps a handler alive even when it drops its own token.
            QMutexLocker lock(&m_mutex);
            if (!m_entries.contains(id))
                continue; // dropped by an earlier observer of this post
        }
        (*handler)(note);
    }
}
