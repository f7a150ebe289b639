/*
 * Turns the dictionaries sent for the buddy list into buddy twins, counts them for the footer and
 * acts on the selected row of the window. ZVBuddyUI builds each twin and asks for a recount
 * whenever its online person changes, so the footer follows the buddies without the list observing
 * them. Menu entries and the double click end in the same action methods, which read the selection
 * at the moment they run and do nothing when it holds no buddy.
 */
#include "gui/core/people/ZVBuddyListUI.h"

#include "core/interface/windows/RBAlert.h"
#include "core/model/buddies/ABAddressBookUtils.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVBuddyUI.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcBuddies, "zerovan.gui.buddies")

ZVBuddyListUI::ZVBuddyListUI() : ZVPersonListControllerUI(StaticUUID, nullptr) { updateFooterString(); }

ZVBuddyListUI *ZVBuddyListUI::sharedBuddyList()
{
    // Created on first use and never deleted, so buddies can reach it until the program ends. The
    // constructor must not lead back here: re-entering the initialisation of a function's static
    // is undefined behaviour.
    static ZVBuddyListUI *shared = new ZVBuddyListUI;
    return shared;
}

std::optional<QList<ZVAbstractPseudoPerson *>> ZVBuddyListUI::replacementObjectsForPseudoPersonDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPseudoPerson>(dictionaries, &ZVBuddyUI::createCounterpartFromDictionary);
}

// A null entry still counts as a friend but never as online: three entries, one null and one with
// a real person, give 3 friends and 1 online.
void ZVBuddyListUI::updateFooterString()
{
    const qsizetype friends = pseudoPersons().size();
    qsizetype online = 0;
    for (const ZVAbstractPseudoPerson *buddy : pseudoPersons())
        if (buddy && buddy->realPerson())
            ++online;
    // Each arg() fills the lowest marker left, so the calls must keep the order of %1 to %3.
    setFooterString(QStringLiteral("%1 Friend%2, %3 Online").arg(friends).arg(plural(friends)).arg(online));
}

bool ZVBuddyListUI::hasOnlineFriendWithName(const QString &nickname, const ZVAbstractNetwork *network) const
{
    return !personsWithNameOnNetwork(nickname, network).isEmpty();
}

// --- the window --------------------------------------------------------------------------------

void ZVBuddyListUI::addControls(QWidget *window, QVBoxLayout *layout)
{
    // The window owns the menu as its parent; m_actionMenu only borrows it.
    m_actionMenu = new QMenu(window);
    m_actionMenu->addAction(QStringLiteral("Get Info"), this, &ZVBuddyListUI::getBuddyInfo);
    m_actionMenu->addAction(QStringLiteral("Send Message"), this, &ZVBuddyListUI::queryBuddy);
    m_actionMenu->addAction(QStringLiteral("Send Email"), this, &ZVBuddyListUI::emailBuddy);
    m_actionMenu->addSeparator();
    m_actionMenu->addAction(QStringLiteral("Remove from Buddies"), this, &ZVBuddyListUI::removeBuddy);

    auto *bar = new QHBoxLayout;
    auto *action = new QToolButton(window);
    action->setObjectName(QStringLiteral("actionButton"));
    action->setText(QStringLiteral("Action"));
    action->setMenu(m_actionMenu);
    action->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(action);
    bar->addStretch(1);
    layout->addLayout(bar);
}

void ZVBuddyListUI::doubleAction()
{
    if (RBUserDefaults::standardUserDefaults()->boolValue(QStringLiteral("doubleClickGetsInfo")))
        getBuddyInfo();
    else
        queryBuddy();
}

// --- actions ---------------------------------------------------------------------------------

ZVBuddyUI *ZVBuddyListUI::selectedBuddy() const { return qobject_cast<ZVBuddyUI *>(selectedObject()); }

void ZVBuddyListUI::getBuddyInfo()
{
    if (ZVBuddyUI *buddy = selectedBuddy())
        ZCWindowServices::shared()->showBuddyCard(buddy);
}

void ZVBuddyListUI::queryBuddy()
{
    ZVBuddyUI *buddy = selectedBuddy();
    // Null at either step ends it: no selected buddy, or a buddy whose real person is absent or
    // not a ZVPersonUI.
    if (auto *person = buddy ? qobject_cast<ZVPersonUI *>(buddy->realPerson()) : nullptr)
        person->query();
}

void ZVBuddyListUI::removeBuddy()
{
    if (ZVBuddyUI *buddy = selectedBuddy())
        buddy->removeFromFriends();
}

void ZVBuddyListUI::emailBuddy()
{
    ZVBuddyUI *buddy = selectedBuddy();
    if (!buddy)
        return;
    ABAddressBook *book = ABAddressBook::sharedAddressBook();
    const QString address = book->emailForPseudoPerson(buddy);
    if (!address.isEmpty()) {
        // Built from its parts, so setPath() takes the address as plain text and a percent sign in
        // it is not read as an escape.
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        mail.setPath(address);
        QDesktopServices::openUrl(mail);
        return;
    }
    // Reached only without an address, which leaves two cases: no card at all, where linking one
    // is offered, or a card lacking an address, which is only logged.
    if (!book->contactForPseudoPerson(buddy)) {
        RBAlert alert;
        alert.messageText = QStringLiteral("No vCard Found.");
        alert.informativeText = QStringLiteral("You need to assign a vCard to your contact before you can send them an "
                                               "email. Do you want to do this now?");
        alert.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
        // Answer 0 is taken as "Yes", so that button must stay first. getBuddyInfo() reads the
        // selection afresh once the alert has closed.
        if (alert.runModal() == 0)
            getBuddyInfo();
        return;
    }
    // A card without an address: there is no address book to edit it in here.
    qCInfo(lcBuddies) << "the buddy's card has no e-mail address";
}
