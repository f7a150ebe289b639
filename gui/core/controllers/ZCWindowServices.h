#pragma once
// What the model counterparts ask of the windows: the whois panel, the
// inspector, the chat list's selection, menus, the channel-list sheet, the
// preferences and the editors. Until a window exists the calls are recorded
// (calls()) and answered with empty values; a window installs a subclass
// that does the work.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QAction;
class QMenu;
class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVAbstractPerson;
class ZVAbstractSelfIdentity;

class ZCWindowServices : public QObject
{
    Q_OBJECT
public:
    explicit ZCWindowServices(QObject *parent = nullptr);
    ~ZCWindowServices() override;

    // The services in use: the one installed, else a recording stand-in.
    static ZCWindowServices *shared();
    // Installs services (not owned); null goes back to the stand-in.
    static void setShared(ZCWindowServices *services);

    // One line per call, "<operation> <arguments>", objects by identifier.
    const QStringList &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // --- people ------------------------------------------------------------------
    // The whois panel shows the person and asks for it.
    virtual void startWhois(ZVAbstractPerson *person);
    // Asks the user which files to send to the people, then sends them.
    virtual void sendFileToUsers(const QList<ZVAbstractPerson *> &people);

    // --- selection (the application delegate's hub) ----------------------------------------
    // The selected chat and the chats on screen: ZCController's.
    virtual QObject *selectedChannel() const;
    virtual QList<QObject *> displayedChannels() const;
    virtual void setSelectedChannel(QObject *chat);
    virtual void setDisplayedChannels(const QList<QObject *> &chats);

    // --- the user list's display switches --------------------------------------------------
    struct UserListFlags
    {
        bool user = false;  // user name on the second line
        bool host = false;  // host name on the second line
        bool modes = true;  // privilege prefix before the nickname
    };
    virtual UserListFlags userListFlags() const { return m_userListFlags; }
    virtual void setUserListFlags(const UserListFlags &flags) { m_userListFlags = flags; }

    // --- chats and the chat list -----------------------------------------------------
    // Selects the chat in the chat list (and so shows it). The chat-list
    // calls below go to ZCChannelController (and are recorded).
    virtual void selectChat(ZVAbstractChannel *chat);
    // Brings the window showing the chat to the front.
    virtual void orderFrontChat(ZVAbstractChannel *chat);
    // How many rows the source list has selected.
    virtual int selectedRowCount() const;
    // The source-list path of a connection or chat (connection row, then the
    // chat's place under it); empty when it is not shown.
    virtual QList<int> indexPathOfObject(QObject *object) const;
    virtual void selectIndexPath(const QList<int> &path);

    // --- menus ------------------------------------------------------------------------
    // The context items of a channel's and of a console's row (made fresh,
    // owned by the caller).
    virtual QList<QAction *> defaultChannelContextItems(ZVAbstractChannel *chat);
    virtual QList<QAction *> defaultConsoleContextItems(ZVAbstractChannel *console);

    // A fresh menu owning the items.
    static std::unique_ptr<QMenu> menuWithItems(const QList<QAction *> &items);

    // --- the channel-list sheet -----------------------------------------------------
    virtual void setListing(ZVAbstractConnection *connection, bool listing);
    virtual void fetchConnectionList(ZVAbstractConnection *connection);
    virtual void updateList(ZVAbstractConnection *connection, const QVariantList &channels);

    // --- inspector, editors and preferences -------------------------------------------------
    // The inspector shows the object (a connection, chat, network, ...).
    virtual void inspect(QObject *object);
    // The inspector gives the selected connection that identity (chosen in
    // the identity picker).
    virtual void inspectorPickIdentity(ZVAbstractSelfIdentity *identity);
    // The preferences window opens on the pane with that label.
    virtual void showPreferencesPane(const QString &label);
    // An editor (named by its class, e.g. "ZVNewConnectionEditor") opens on
    // the object.
    virtual void openEditor(const QString &editor, QObject *object);
    // The object an open editor of that name is editing, else null.
    virtual QObject *editedObject(const QString &editor) const;
    // The log viewer opens at the rich log's line with that identifier.
    virtual void openLogLine(const QString &uniqueIdentifier);
    // The whois panel shows a buddy's card only (no whois is asked).
    virtual void showBuddyCard(QObject *buddy);

protected:
    void record(const QString &operation, const QStringList &arguments = {});
    static QString identify(const QObject *object);

private:
    QStringList m_calls;
    UserListFlags m_userListFlags;
};
