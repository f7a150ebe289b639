#pragma once
// Named in-process notifications with a user-info map, delivered
// synchronously on the posting thread. Observers are held by tokens: dropping
// the token ends the observation.

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

struct RBNotification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

class RBNotificationCenter
{
public:
    using Handler = std::function<void(const RBNotification &)>;

    class Token
    {
    public:
        ~Token();
        Token(const Token &) = delete;
        Token &operator=(const Token &) = delete;

    private:
        friend class RBNotificationCenter;
        Token(RBNotificationCenter *center, quint64 id) : m_center(center), m_id(id) {}
        RBNotificationCenter *m_center;
        quint64 m_id;
    };

    static RBNotificationCenter &defaultCenter();

    // Observe `name` (empty: every notification).
    [[nodiscard]] std::unique_ptr<Token> addObserver(const QString &name, Handler handler);
    void post(const QString &name, const QVariant &object = QVariant(), const QVariantMap &userInfo = {});

private:
    struct Entry
    {
        QString name;
        std::shared_ptr<Handler> handler;
    };
    void remove(quint64 id);

    QMutex m_mutex;
    quint64 m_nextId = 1;
    QHash<quint64, Entry> m_entries;
    QList<quint64> m_order;
};
