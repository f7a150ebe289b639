#pragma once
// The console of a connection: the one chat per connection that shows server
// messages, raw lines and local notices and takes every typed line as a
// command. It never joins, parts, cycles, asks for its topic or WHO list,
// and shows no unread counts. Not in the connection's `channels`.

#include "agent/engine/chats/TQChannel.h"

class AGConsole : public TQChannel
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit AGConsole(QObject *parent = nullptr);
    ~AGConsole() override;

    void initWithConnection(ZVAbstractConnection *connection);
    static AGConsole *consoleWithConnection(ZVAbstractConnection *connection);

    int type() const override { return 0; }
    bool isConsole() const override { return true; }
    bool isChannel() const override { return false; }
    bool isQuery() const override { return false; }
    qint16 importance() const override { return 0; }

    void join() override {}
    void part() override {}
    void cycleWithMessage(const QString &) override {}
    void askTopic() override {}
    void askWho() override {}
    quint64 unreadLines() const override { return 0; }
    quint64 unreadHighlights() const override { return 0; }

    // Every text line is a command, with or without a leading "/".
    QString rawMessageWithContent(const QString &text) const override;
    QString rawActionWithContent(const QString &text) const override;
};
