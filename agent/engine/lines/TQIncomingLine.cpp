/*
 * Ties a received event to its sender: finds or makes the person, adds nickname, user, host and
 * colour to the display values, and plays the sound and posts the alert when the line is shown.
 * identify() runs first in the pipeline, while the line has no chats; display() comes on a later
 * pass of the main loop, when updateModel() may already have taken the sender out of the chats.
 * That is why fillDisplayValues() can work from the prefix in the record alone. The maker of
 * persons is one setting shared by the lines.
 */
#include "agent/engine/lines/TQIncomingLine.h"

#include "agent/engine/people/ZVUserhostController.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/ZVMaskUtilities.h"

namespace {

ZVAbstractPerson *makePlainPerson(const QString &nickname, ZVAbstractChannel *chat)
{
    auto *person = new ZVAbstractPerson();
    person->setIdentity(new ZVAbstractIdentity());
    person->initWithNicknameOnChannel(nickname, chat);
    return person;
}

TQIncomingLine::PersonMaker &personMaker()
{
    // Built on first use, so a maker can be set however early the program does it.
    static TQIncomingLine::PersonMaker maker = &makePlainPerson;
    return maker;
}

} // namespace

void TQIncomingLine::setPersonMaker(PersonMaker maker)
{
    // Null brings the plain maker back, so identify() can call the stored pointer without a test.
    personMaker() = maker ? maker : &makePlainPerson;
}

TQIncomingLine::TQIncomingLine() = default;

void TQIncomingLine::identify()
{
    const QString nick = getNick();
    if (nick.isEmpty())
        return;
    ZVAbstractConnection *conn = connection();
    QList<ZVAbstractPerson *> persons = conn ? conn->personsWithName(nick) : QList<ZVAbstractPerson *>{};
    if (persons.isEmpty()) {
        // No chat knows the sender yet: a person of no chat (the line has
        // no chats at this point).
        ZVAbstractPerson *person = personMaker()(nick, channel());
        if (!person)
            return;
        persons.append(person);
        setPerson(person, true);
    } else {
        setPerson(persons.last());
    }
    const QString mask = text(MsgNickname);
    QString username = text(MsgUsername);
    if (username.isEmpty())
        username = ZVMaskUtilities::maskToUser(mask);
    QString hostname = text(MsgHostname);
    if (hostname.isEmpty())
        hostname = ZVMaskUtilities::maskToHost(mask);
    for (ZVAbstractPerson *person : persons) {
        person->setConnection(conn);
        // Without a username, as with a bare nickname, the identity keeps the user and host it
        // already had.
        if (!username.isEmpty())
            if (ZVAbstractIdentity *identity = person->identity()) {
                identity->setUsername(username);
                identity->setHostname(hostname);
            }
    }
}

void TQIncomingLine::fillDisplayValues(DisplayValues &values)
{
    // The base goes first: the nickname below replaces its value, and the colour needs the
    // userhost it may have set.
    TQAgentLine::fillDisplayValues(values);
    const QString mask = text(MsgNickname);
    if (!mask.isEmpty())
        values[MsgNickname] = ZVMaskUtilities::maskToNick(mask);
    ZVAbstractPerson *who = person();
    ZVAbstractIdentity *identity = who ? who->identity() : nullptr;
    QString username, hostname;
    if (identity) {
        username = identity->username();
        hostname = identity->hostname();
    } else if (!mask.isEmpty()) {
        // The speaker quit or parted before this record was made (both can come
        // in one read): the line's own prefix still names them.
        username = ZVMaskUtilities::maskToUser(mask);
        hostname = ZVMaskUtilities::maskToHost(mask);
        if (username.isEmpty() || hostname.isEmpty())
            return; // a server's or a bare nickname's line
        values[ShownUserhost] = QString(username + QLatin1Char('@') + hostname);
    } else {
        return;
    }
    if (!username.isEmpty())
        values[MsgUsername] = std::move(username);
    if (!hostname.isEmpty())
        values[MsgHostname] = std::move(hostname);
    // The base has put the identity's userhost there when it has one.
    const QVariant &userhost = values[ShownUserhost];
    const QString key = userhost.isValid() ? userhost.toString() : QString();
    if (const std::optional<int> color = ZVUserhostController::shared()->indexForUserhost(key))
        values[ShownColor] = *color;
}

void TQIncomingLine::display()
{
    TQAgentLine::display();
    // With chats A (muted), B and C, A is skipped, B triggers the sound and alert, and C adds
    // nothing. A chat without settings counts as not muted.
    for (ZVAbstractChannel *chat : channels()) {
        ZVAbstractAdvancedSettings *settings = chat->advancedSettings();
        if (settings && settings->muteSounds())
            continue;
        // The first chat that does not mute: once per line.
        ZVAgentProtocol *agent = ZVCoreBridge::agent();
        if (!agent)
            return;
        const int number = sound();
        std::optional<TQAlert> posted = alert();
        // mayNotify() is asked last, so a line with neither sound nor alert uses up none of its
        // rate.
        if ((number == -1 && !posted) || !mayNotify())
            return;
        if (number != -1)
            agent->playSoundForType(number, connection());
        if (posted)
            agent->notify(posted->title, posted->text, posted->chat);
        return;
    }
}
