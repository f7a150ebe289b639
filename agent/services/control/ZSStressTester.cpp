/*
 * Drives a channel's connection with made-up joins, parts and messages from a repeating timer.
 * start() loads the lines to say and starts the timer; each tick runs fire(), which picks one
 * event by random number and passes it to the connection's own callbacks. The random source and
 * generator are static, so all testers share them.
 */
#include "agent/services/control/ZSStressTester.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <functional>

namespace {

std::function<quint32(quint32)> &randomSource()
{
    static std::function<quint32(quint32)> source;
    return source;
}

QRandomGenerator &generator()
{
    // Seeded with the current time in whole seconds, once.
    static QRandomGenerator random{quint32(QDateTime::currentSecsSinceEpoch())};
    return random;
}

QString prefixFor(const QString &nickname)
{
    return QStringLiteral("%1!stress@stress.invalid").arg(nickname);
}

} // namespace

ZSStressTester::ZSStressTester(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &ZSStressTester::fire);
}

ZSStressTester::~ZSStressTester()
{
    stop();
    m_channel.clear();
}

quint32 ZSStressTester::randomNumberBelow(quint32 bound)
{
    if (bound == 0)
        return 0;
    // The remainder keeps a replaced source in range whatever it returns: 7 with a bound of 5
    // gives 2.
    if (randomSource())
        return randomSource()(bound) % bound;
    return generator().bounded(bound);
}

void ZSStressTester::setRandomSource(std::function<quint32(quint32)> source)
{
    randomSource() = std::move(source);
}

void ZSStressTester::setChannel(TQChannel *channel)
{
    m_channel = channel;
}

TQConnection *ZSStressTester::connection() const
{
    return m_channel ? qobject_cast<TQConnection *>(m_channel->connection()) : nullptr;
}

void ZSStressTester::start()
{
    m_lines.clear();
    QFile file(ZVStyleExtensions::resourcePath(QStringLiteral("Stress.txt")));
    if (file.exists() && file.open(QIODevice::ReadOnly))
        m_lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // An empty file does not get here, because splitting an empty text still gives one empty line.
    // The unique strings stand in for a file that is missing or cannot be opened.
    if (m_lines.isEmpty())
        for (int i = 0; i < 100; ++i)
            m_lines.append(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    m_timer.start();
}

void ZSStressTester::stop()
{
    m_timer.stop();
}

// Needs the lines that start() loads, since a message picks one by index. A tick does nothing once
// the channel is gone or its connection is not a TQConnection.
void ZSStressTester::fire()
{
    TQConnection *target = connection();
    if (!m_channel || !target)
        return;
    const QString channel = m_channel->name();
    const ZVMemberList &members = m_channel->users();
    const quint32 count = quint32(members.size());
    // With up to 10 members every tick is a join, so the channel fills first. From 11 to 99, the
    // numbers 0 and 1 join and 2 to 4 speak, which is two joins to three messages. From 100 on, 1
    // parts a member instead, which leaves 0 for joins.
    if (count > 10) {
        const quint32 r = randomNumberBelow(5);
        ZVAbstractPerson *member = members.at(qsizetype(randomNumberBelow(count)));
        const QString nickname = member ? member->nickname() : QString();
        if (r == 1 && count > 99) {
            // The user's own nickname never parts.
            if (nickname.compare(target->nickname(), Qt::CaseInsensitive) != 0)
                target->channelParted(channel, QStringLiteral("Stress test"), prefixFor(nickname));
            return;
        }
        if (r >= 2) {
            const QString text = m_lines.at(qsizetype(randomNumberBelow(quint32(m_lines.size()))));
            target->messageReceived(text, channel, prefixFor(nickname));
            return;
        }
    }
    const QString fresh = QUuid::createUuid().toString();
    // The hash of a new UUID, written as a signed decimal number, serves as the nickname.
    const QString nickname = QString::number(int(qHash(fresh)));
    target->channelJoined(channel, prefixFor(nickname));
}
