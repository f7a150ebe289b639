#pragma once
// One list of sent texts with a browsing position. Every chat has its own
// list and all chats share one (kept by the chat list controller); a chat
// uses the shared list while "globalHistory" is on. Every text added to a
// chat's own list reaches the shared list too, so the shared list (and the
// recent-messages menu) holds every sent text exactly once. Texts that carry
// a password or key are never kept. Memory only, for the life of the process.

#include <QList>
#include <QObject>
#include <QString>

class ZVChannelUI;

class AGHistoryController : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString text; // as sent; may hold several lines
        QString name; // the chat's main name
    };

    explicit AGHistoryController(QObject *parent = nullptr);

    // The list all chats share (made on first use, owned by the chat list
    // controller).
    static AGHistoryController *shared();
    // The chat's own list (made on first use, owned by the chat).
    static AGHistoryController *ownOf(ZVChannelUI *chat);
    // The list the chat uses: the shared one while "globalHistory" is on.
    static AGHistoryController *forChannel(ZVChannelUI *chat);

    // Appends (text, name) when both are non-empty and the text carries no
    // secret, resets browsing, then does the same on the shared list.
    void addString(const QString &text, const QString &name);
    // One step back / forward; `currentInput` is the input line's text,
    // kept when browsing begins and given back when it ends.
    QString getOlder(const QString &currentInput);
    QString getNewer(const QString &currentInput);
    // The entry at `position` (browsing moves there), or the kept input
    // when outside the list (browsing ends).
    QString stringAtPosition(int position);
    void resetPosition();

    QList<Entry> current() const { return m_current; }
    QString currentBackup() const { return m_currentBackup; }
    int index() const { return m_index; }

    // Whether a text sent in the chat `name` carries a secret: the text
    // itself as a command, each command as the user's alias makes it, or
    // each plain line as the message it becomes.
    static bool isSecret(const QString &text, const QString &name);

private:
    void append(const QString &text, const QString &name);

    QList<Entry> m_current;
    QString m_currentBackup;
    int m_index = -1;
};
