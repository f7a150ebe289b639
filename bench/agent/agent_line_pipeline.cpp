// The line factory and pipeline on one core: message-shaped incoming lines
// (sender in a channel of 200 members) made by kind, identified, routed,
// processed, then displayed into the display scheduler on the next pass
// (display dictionary, colour, escape and formatting codes), and flushed to
// chats that only count what they get.
#include "agent/engine/chats/ZSDisplayScheduler.h"
#include "agent/engine/lines/TQIncomingLine.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A minimal line kind, so the measured cost is that of the shared factory and pipeline rather than
// of a particular message type.
class TQIncomingBenchMessage : public TQIncomingLine
{
public:
    // These names are matched to the values by position, so their order must be the one in which
    // main fills each data entry: raw text, sender, chat, description.
    static QStringList getParameters()
    {
        return {QStringLiteral("msgRaw"), QStringLiteral("msgNickname"), QStringLiteral("msgChat"),
                QStringLiteral("msgDescription")};
    }
    bool isNoisy() override { return true; }
    int sound() override { return 1; }
};

// Channel and display target in one object. Counting the delivered lines lets main check that none
// was lost on the way.
class CountingChat : public ZVAbstractChannel, public ZSDisplayTarget
{
public:
    qint64 received = 0;
    void addLines(const QVariantList &lines) override { received += lines.size(); }
};

class BenchConnection : public ZVAbstractConnection
{
public:
    // Asks every channel in turn, so a nickname found in several gives one entry for each. Here
    // there is one channel, so the result has one person or is empty.
    QList<ZVAbstractPerson *> personsWithName(const QString &nickname) const override
    {
        QList<ZVAbstractPerson *> found;
        for (ZVAbstractChannel *chat : channels())
            if (ZVAbstractPerson *person = chat->personWithName(nickname))
                found.append(person);
        return found;
    }
};

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication app(argc, argv);

    // The name must equal the one given to processLineOfKind() in the loop, and registration must
    // come before the first line.
    TQAgentLine::registerKind<TQIncomingBenchMessage>(QStringLiteral("IncomingBenchMessage"));
    BenchConnection connection;
    auto *chat = new CountingChat();
    chat->setName(QStringLiteral("#zerovan"));
    chat->setIsChannel(true);
    chat->setConnection(&connection);
    chat->setAdvancedSettings(new ZVAbstractAdvancedSettings());
    connection.addChannel(chat);
    // Members are nick0 to nick199 and the senders below are nick0 to nick63, so each sender is
    // found in the channel.
    for (int i = 0; i < 200; ++i) {
        auto *person = new ZVAbstractPerson();
        person->setIdentity(new ZVAbstractIdentity());
        person->initWithNicknameOnChannel(QStringLiteral("nick%1").arg(i), chat);
        chat->addPerson(person);
    }

    const int total = 200000;
    // Must divide total: the loop handles whole batches, here 200 of them, and the final check
    // expects exactly total lines.
    const int batch = 1000;
    // Sixty-four entries made in advance and reused in turn, so formatting test text is not timed.
    // Entry 5 comes from nick5!~user5@host-5.example.net, and its text holds bold codes, a tag and
    // an ampersand to be escaped.
    QList<QVariantList> data;
    for (int i = 0; i < 64; ++i) {
        const QString text = QStringLiteral("hello \x02there\x02 <b>%1</b> & the quick brown fox").arg(i);
        data.append({text, QStringLiteral("nick%1!~user%2@host-%3.example.net").arg(i % 200).arg(i % 13).arg(i),
                     QStringLiteral("#zerovan"), text});
    }

    QElapsedTimer timer;
    timer.start();
    for (int done = 0; done < total; done += batch) {
        for (int i = 0; i < batch; ++i)
            TQAgentLine::processLineOfKind(QStringLiteral("IncomingBenchMessage"), data[(done + i) % 64], &connection);
        QCoreApplication::processEvents(); // the next pass: displays and frees the lines
        // Flushes the batch at once instead of waiting for the scheduler. It follows the event
        // pass because that pass is what puts the lines into the scheduler.
        ZSDisplayScheduler::sharedScheduler()->fire();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("line pipeline: %d lines in %.3f s = %.0f lines/s (chat got %lld)\n", total, seconds,
                total / seconds, static_cast<long long>(chat->received));
    // A lost or doubled line makes the program fail, so a speed reached by dropping lines does not
    // pass.
    return chat->received == total ? 0 : 1;
}
