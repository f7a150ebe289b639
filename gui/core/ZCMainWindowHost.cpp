/*
 * Renders the connection list as read-only text and rebuilds all of it whenever something shown
 * changes. Signals from the link, the connection controller, the connections and the chats lead to
 * scheduleRefresh, which queues a single refresh on the event loop. Each refresh drops the
 * previous signal connections and makes new ones while it walks the model, so m_watches matches
 * the objects last listed.
 */
#include "gui/core/ZCMainWindowHost.h"

#include "core/model/ZVAbstractChannel.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/model/ZVAbstractNetwork.h"
#include "core/model/ZVAbstractServer.h"
#include "gui/core/ZCConnectionController.h"
#include "gui/core/ZVClientController.h"
#include "gui/core/ZVUIGlobals.h"

#include <QPlainTextEdit>
#include <QTimer>

ZCMainWindowHost::ZCMainWindowHost(QWidget *parent) : QMainWindow(parent), m_view(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("Zerovan"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    setCentralWidget(m_view);
    resize(640, 420);
    connect(ZVClientController::shared(), &ZVClientController::linkStateChanged, this,
            &ZCMainWindowHost::scheduleRefresh);
    // Runs directly instead of through the timer, so the text and the watches are in place when
    // the constructor returns.
    refresh();
}

ZCMainWindowHost::~ZCMainWindowHost()
{
    for (const QMetaObject::Connection &watch : m_watches)
        disconnect(watch);
}

QString ZCMainWindowHost::text() const
{
    return m_view->toPlainText();
}

void ZCMainWindowHost::selectChatWithID(const QString &identifier)
{
    // The identifier is only stored, so it may name a chat that is not listed yet; the mark
    // appears with the first refresh that finds it.
    m_selected = identifier;
    scheduleRefresh();
}

void ZCMainWindowHost::scheduleRefresh()
{
    // Several changes before the event loop runs again share one rebuild: a status and a nickname
    // signal in a row queue one refresh, not two. The zero timer also keeps the rebuild out of the
    // emitting call.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &ZCMainWindowHost::refresh);
}

void ZCMainWindowHost::refresh()
{
    m_refreshPending = false;
    // Without this, every refresh would add a second set of connections for objects that are still
    // listed.
    for (const QMetaObject::Connection &watch : m_watches)
        disconnect(watch);
    m_watches.clear();

    QStringList lines;
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    if (!ZVUIGlobals::sharedAgent())
        lines << QStringLiteral("Waiting for the Zerovan Agent...") << QString();
    // With no controller nothing is watched here, and the link state connection made in the
    // constructor brings the next refresh.
    if (connections) {
        m_watches.append(connect(connections, &ZVAbstractConnectionController::connectionsChanged, this,
                                 &ZCMainWindowHost::scheduleRefresh));
        m_watches.append(connect(connections, &RBObservable::valuesChangedAtIndexes, this,
                                 &ZCMainWindowHost::scheduleRefresh));
        if (connections->connections().isEmpty() && ZVUIGlobals::sharedAgent())
            lines << QStringLiteral("No connections.");
        for (ZVAbstractConnection *connection : connections->connections()) {
            if (!connection)
                continue;
            for (auto signal : {&ZVAbstractConnection::channelsChanged, &ZVAbstractConnection::statusChanged,
                                &ZVAbstractConnection::nicknameChanged, &ZVAbstractConnection::serverChanged,
                                &ZVAbstractConnection::consoleChanged})
                m_watches.append(connect(connection, signal, this, &ZCMainWindowHost::scheduleRefresh));
            m_watches.append(connect(connection, &RBObservable::valuesChangedAtIndexes, this,
                                     &ZCMainWindowHost::scheduleRefresh));
            ZVAbstractServer *server = connection->server();
            ZVAbstractNetwork *network = server ? server->network() : nullptr;
            // A non-empty network name wins, then the server's address, then the connection's own
            // description.
            QString title = network && !network->name().isEmpty() ? network->name()
                            : server                              ? server->address()
                                                                  : connection->description();
            QString line = QStringLiteral("%1 - %2").arg(title, ZVStatusCodeWord(connection->status()));
            if (!connection->nickname().isEmpty())
                line += QStringLiteral(" as %1").arg(connection->nickname());
            lines << line;
            for (ZVAbstractChannel *chat : connection->channels()) {
                if (!chat)
                    continue;
                for (auto signal : {&ZVAbstractChannel::nameChanged, &ZVAbstractChannel::statusChanged,
                                    &ZVAbstractChannel::unreadLinesChanged})
                    m_watches.append(connect(chat, signal, this, &ZCMainWindowHost::scheduleRefresh));
                QString row = QStringLiteral("    %1 - %2").arg(chat->name(), ZVStatusCodeWord(chat->status()));
                if (chat->unreadLines() > 0)
                    row += QStringLiteral(" (%1 unread)").arg(chat->unreadLines());
                // Overwrites two of the four leading spaces, so the name of the marked chat stays
                // in the same column as the others.
                if (chat->description() == m_selected)
                    row.replace(0, 2, QStringLiteral("> "));
                lines << row;
            }
        }
    }
    m_view->setPlainText(lines.join(QLatin1Char('\n')));
}
