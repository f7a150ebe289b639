/*
 * Passes requests made to ZCWindowServices on to the windows that registered for them. The
 * overrides call the base class first, then the matching handler if one is set; editedObject()
 * alone goes straight to the registered editors. Handlers are plain function members that windows
 * assign on the object from installed(), while editors are looked up by name in a table.
 */
#include "gui/windows/dialogs/ZVWindowServices.h"

ZVWindowServices *ZVWindowServices::installed()
{
    // The static initialiser runs once, so the object is created and made the shared one on the
    // first call only; later calls return the same object with its handlers intact.
    static ZVWindowServices *services = [] {
        auto *made = new ZVWindowServices; // lives as long as the program
        ZCWindowServices::setShared(made);
        return made;
    }();
    return services;
}

// Registering a name a second time replaces the earlier editor.
void ZVWindowServices::registerEditor(const QString &name, Editor editor) { m_editors.insert(name, std::move(editor)); }

void ZVWindowServices::startWhois(ZVAbstractPerson *person)
{
    ZCWindowServices::startWhois(person);
    if (onStartWhois)
        onStartWhois(person);
}

void ZVWindowServices::sendFileToUsers(const QList<ZVAbstractPerson *> &people)
{
    ZCWindowServices::sendFileToUsers(people);
    if (onSendFileToUsers)
        onSendFileToUsers(people);
}

QList<QAction *> ZVWindowServices::defaultChannelContextItems(ZVAbstractChannel *chat)
{
    QList<QAction *> items = ZCWindowServices::defaultChannelContextItems(chat);
    // The handler's list replaces the base list rather than adding to it. The base is still called
    // first, so the request goes through it either way.
    return onDefaultChannelContextItems ? onDefaultChannelContextItems(chat) : items;
}

QList<QAction *> ZVWindowServices::defaultConsoleContextItems(ZVAbstractChannel *console)
{
    QList<QAction *> items = ZCWindowServices::defaultConsoleContextItems(console);
    return onDefaultConsoleContextItems ? onDefaultConsoleContextItems(console) : items;
}

void ZVWindowServices::setListing(ZVAbstractConnection *connection, bool listing)
{
    ZCWindowServices::setListing(connection, listing);
    if (onSetListing)
        onSetListing(connection, listing);
}

void ZVWindowServices::fetchConnectionList(ZVAbstractConnection *connection)
{
    ZCWindowServices::fetchConnectionList(connection);
    if (onFetchConnectionList)
        onFetchConnectionList(connection);
}

void ZVWindowServices::updateList(ZVAbstractConnection *connection, const QVariantList &channels)
{
    ZCWindowServices::updateList(connection, channels);
    if (onUpdateList)
        onUpdateList(connection, channels);
}

void ZVWindowServices::inspect(QObject *object)
{
    ZCWindowServices::inspect(object);
    if (onInspect)
        onInspect(object);
}

void ZVWindowServices::inspectorPickIdentity(ZVAbstractSelfIdentity *identity)
{
    ZCWindowServices::inspectorPickIdentity(identity);
    if (onInspectorPickIdentity)
        onInspectorPickIdentity(identity);
}

void ZVWindowServices::openEditor(const QString &editor, QObject *object)
{
    ZCWindowServices::openEditor(editor, object);
    const auto it = m_editors.constFind(editor);
    // An editor may be registered without an open function, and calling an empty std::function
    // would throw.
    if (it != m_editors.constEnd() && it->open)
        it->open(object);
}

QObject *ZVWindowServices::editedObject(const QString &editor) const
{
    const auto it = m_editors.constFind(editor);
    // An unknown name and an editor without an edited function both give null, the same answer as
    // an editor that is closed.
    return it != m_editors.constEnd() && it->edited ? it->edited() : nullptr;
}

void ZVWindowServices::openLogLine(const QString &uniqueIdentifier)
{
    ZCWindowServices::openLogLine(uniqueIdentifier);
    if (onOpenLogLine)
        onOpenLogLine(uniqueIdentifier);
}

void ZVWindowServices::showBuddyCard(QObject *buddy)
{
    ZCWindowServices::showBuddyCard(buddy);
    if (onShowBuddyCard)
        onShowBuddyCard(buddy);
}
