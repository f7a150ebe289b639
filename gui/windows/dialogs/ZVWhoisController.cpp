/*
 * Runs one shared sheet that shows either a person's whois details or a list of address book
 * cards. Callers set the person, or the buddy and the card-only flag, and then call start(), which
 * builds the sheet if needed, fills it and shows it. While a person is set, observers on its key
 * paths refill the labels as values change. stop() and none() store the buddy's card before
 * close(), which clears the person, the buddy and the mode so that the next opening starts fresh.
 */
#include "gui/windows/dialogs/ZVWhoisController.h"

#include "core/model/buddies/ABAddressBookUtils.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/observing/SDKVO.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/windows/dialogs/ZVSheet.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kWhoisView = QStringLiteral("whoisView");
const QString kPickerView = QStringLiteral("peoplePickerView");
constexpr int kFromLeft = 2;
constexpr int kFromRight = 3;

// The rows of the whois view: caption and the person's key path.
struct Field
{
    const char *caption;
    const char *keyPath;
};
// This table drives the labels, the observers and the refresh, so a row added here needs no other
// code. The key path also serves as the label's object name and its key in m_fields.
constexpr Field kFields[] = {
    {"Nickname:", "identity.nickname"}, {"User Name:", "identity.username"}, {"Host Name:", "identity.hostname"},
    {"Real Name:", "identity.realname"}, {"Status:", "statusString"},       {"Signed On:", "signonDate"},
    {"Idle Time:", "idleTime"},         {"Channels:", "channelNames"},      {"Server:", "serverName"},
    {"IRC Operator:", "ircopString"},
};

QPushButton *button(const QString &title, QWidget *parent, const QString &name)
{
    auto *made = new QPushButton(title, parent);
    made->setObjectName(name);
    // Push buttons in a dialog are auto-default, so without this Enter could press one of them by
    // accident.
    made->setAutoDefault(false);
    return made;
}

} // namespace

ZVWhoisController::ZVWhoisController() = default;

ZVWhoisController::~ZVWhoisController() = default;

ZVWhoisController *ZVWhoisController::sharedInstance()
{
    // Lives as long as the program, like the sheet it owns.
    static ZVWhoisController *shared = new ZVWhoisController;
    return shared;
}

void ZVWhoisController::install()
{
    ZVWindowServices *services = ZVWindowServices::installed();
    services->onStartWhois = [](ZVAbstractPerson *person) { startWhoisControllerForPerson(person); };
    services->onShowBuddyCard = [](QObject *object) {
        ZVWhoisController *panel = sharedInstance();
        // Another kind of object casts to null. The picker then opens with nothing selected, and
        // stop() stores no card.
        panel->setBuddy(qobject_cast<ZVBuddyUI *>(object));
        // The flag has to be set before start(), which chooses between the two modes by it.
        panel->setCardOnly(true);
        panel->start();
    };
}

QStringList ZVWhoisController::allViewKeys() const { return {kWhoisView, kPickerView}; }

QString ZVWhoisController::initialViewKey() const { return kWhoisView; }

void ZVWhoisController::startWhoisControllerForPerson(ZVAbstractPerson *person)
{
    ZVWhoisController *panel = sharedInstance();
    // A null person is passed on as it is; start() then looks for one in the current selection.
    panel->setPerson(qobject_cast<ZVPersonUI *>(person));
    panel->start();
}

// --- the sheet -------------------------------------------------------------------------------------

void ZVWhoisController::ensureWindow()
{
    // The sheet goes with the main window it is shown on; a new one is made then.
    if (!m_window)
        buildWindow();
}

void ZVWhoisController::buildWindow()
{
    auto *window = new QDialog;
    window->setObjectName(QStringLiteral("Whois"));
    window->setWindowTitle(QStringLiteral("Whois"));
    auto *outer = new QVBoxLayout(window);
    auto *stage = new QWidget(window);
    outer->addWidget(stage);

    // The whois view.
    auto *whois = new QWidget;
    whois->setObjectName(kWhoisView);
    auto *whoisLayout = new QVBoxLayout(whois);
    auto *form = new QFormLayout;
    // The map points at labels that belong to the sheet, so each build starts it afresh.
    m_fields.clear();
    for (const Field &field : kFields) {
        auto *value = new QLabel(whois);
        value->setObjectName(QString::fromLatin1(field.keyPath));
        // Nicknames, real names and the like are free text from the network; as plain text, any
        // markup in them shows literally.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        value->setMinimumWidth(260);
        form->addRow(QString::fromLatin1(field.caption), value);
        m_fields.insert(QString::fromLatin1(field.keyPath), value);
    }
    whoisLayout->addLayout(form);
    whoisLayout->addStretch(1);
    auto *whoisButtons = new QHBoxLayout;
    m_addFriend = button(QStringLiteral("Add to Buddies"), whois, QStringLiteral("addFriend"));
    m_removeFriend = button(QStringLiteral("Remove from Buddies"), whois, QStringLiteral("removeFriend"));
    m_chooseCard = button(QStringLiteral("Choose Card..."), whois, QStringLiteral("chooseCard"));
    auto *whoisOK = button(QStringLiteral("OK"), whois, QStringLiteral("whoisOK"));
    whoisButtons->addWidget(m_addFriend);
    whoisButtons->addWidget(m_removeFriend);
    whoisButtons->addWidget(m_chooseCard);
    whoisButtons->addStretch(1);
    whoisButtons->addWidget(whoisOK);
    whoisLayout->addLayout(whoisButtons);

    // The card picker: one card at a time.
    auto *picker = new QWidget;
    picker->setObjectName(kPickerView);
    auto *pickerLayout = new QVBoxLayout(picker);
    m_picker = new QListWidget(picker);
    m_picker->setObjectName(QStringLiteral("abPicker"));
    m_picker->setSelectionMode(QAbstractItemView::SingleSelection);
    pickerLayout->addWidget(m_picker, 1);
    auto *pickerButtons = new QHBoxLayout;
    m_showWhois = button(QStringLiteral("Back"), picker, QStringLiteral("showWhois"));
    m_none = button(QStringLiteral("None"), picker, QStringLiteral("none"));
    auto *pickerOK = button(QStringLiteral("OK"), picker, QStringLiteral("pickerOK"));
    pickerButtons->addWidget(m_showWhois);
    pickerButtons->addWidget(m_none);
    pickerButtons->addStretch(1);
    pickerButtons->addWidget(pickerOK);
    pickerLayout->addLayout(pickerButtons);

    // The stage is big enough for either view, so switching does not resize the sheet. Hints of
    // 300x340 and 420x200, with the 380x320 minimum, give 420x340.
    const QSize size = whois->sizeHint().expandedTo(picker->sizeHint()).expandedTo(QSize(380, 320));
    stage->setMinimumSize(size);
    stage->resize(size);
    m_whoisView = whois;
    m_pickerView = picker;
    m_window = window;
    setBox(stage);
    setViewForKeyProperty(kWhoisView, whois);
    setViewForKeyProperty(kPickerView, picker);
    awakeFromNib();

    connect(m_addFriend, &QPushButton::clicked, this, &ZVWhoisController::addFriend);
    connect(m_removeFriend, &QPushButton::clicked, this, &ZVWhoisController::removeFriend);
    connect(m_chooseCard, &QPushButton::clicked, this, &ZVWhoisController::chooseCard);
    connect(whoisOK, &QPushButton::clicked, this, &ZVWhoisController::stop);
    connect(m_showWhois, &QPushButton::clicked, this, &ZVWhoisController::showWhois);
    connect(m_none, &QPushButton::clicked, this, &ZVWhoisController::none);
    connect(pickerOK, &QPushButton::clicked, this, &ZVWhoisController::stop);
    // Escape and the window's close box close the panel like OK, storing nothing.
    connect(window, &QDialog::rejected, this, [this] {
        // Keeps a rejection that arrives while close() is hiding the sheet from entering close()
        // again.
        if (!m_closing)
            close();
    });
    // The person is usually set before the sheet exists, when both refreshes find no widgets to
    // fill. The new labels and buttons therefore have to catch up here.
    refreshPerson();
    refreshButtons();
}

bool ZVWhoisController::isOpen() const { return m_window && m_window->isVisible(); }

void ZVWhoisController::showSheet() { ZVSheet::showOnMainWindow(m_window); }

void ZVWhoisController::fillPicker()
{
    // The list is read anew at each opening, so cards added to or removed from the book since the
    // last one are taken into account.
    m_picker->clear();
    for (const ABPersonCard &card : ABAddressBook::sharedAddressBook()->people()) {
        auto *item = new QListWidgetItem(ABAddressBook::displayName(card), m_picker);
        // The card is found again by this identifier, not by its row or its name, which two cards
        // may share.
        item->setData(Qt::UserRole, card.uniqueId);
    }
}

// --- opening and closing ----------------------------------------------------------------------------

void ZVWhoisController::start()
{
    ensureWindow();
    // In card-only mode there are no whois details to go back to.
    m_showWhois->setVisible(!m_cardOnly);
    if (m_cardOnly) {
        fillPicker();
        setViewForKey(kPickerView, kFromRight, false);
        // The buddy's card, when the book still has it; else nothing.
        m_picker->clearSelection();
        const QString linked = m_buddy ? m_buddy->addressBookID() : QString();
        // An empty identifier means no linked card, and the loop does not run at all. Otherwise
        // the first item with the same identifier is selected; if none has it, the selection stays
        // empty.
        for (int row = 0; !linked.isEmpty() && row < m_picker->count(); ++row) {
            if (m_picker->item(row)->data(Qt::UserRole).toString() == linked) {
                m_picker->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
        showSheet();
        return;
    }
    if (!m_person) {
        // The last selected user of the user list, else the partner of the selected query.
        ZVPersonUI *chosen = nullptr;
        if (ZCPersonController *users = ZCPersonController::existing()) {
            const QList<ZVPersonUI *> selected = users->selectedUsers();
            if (!selected.isEmpty())
                chosen = selected.last();
        }
        auto *chat = qobject_cast<ZVAbstractChannel *>(ZCWindowServices::shared()->selectedChannel());
        // The query's partner is only a fallback: a user selected in the list wins, and a channel
        // that is not a query gives nobody.
        if (!chosen && chat && chat->isQuery())
            chosen = qobject_cast<ZVPersonUI *>(chat->personWithName(chat->name()));
        setPerson(chosen);
    }
    if (!m_person) {
        // With nobody to show, the sheet has been built but stays hidden.
        if (ZCIdentityController *identities = ZVUIGlobals::identityController())
            identities->editIdentities(nullptr);
        else
            ZCWindowServices::shared()->showPreferencesPane(QStringLiteral("Identities"));
        return;
    }
    fillPicker();
    const ZVBuddyListUI *buddies = ZVBuddyListUI::sharedBuddyList();
    // Friendship is looked up by nickname and network together, among the friends who are online.
    // It is worked out at each opening, since the flag may still hold the answer for the previous
    // person.
    setIsFriend(buddies && buddies->hasOnlineFriendWithName(m_person->nickname(), m_person->network()));
    m_person->scheduleAuthCheckPrioritizing(true);
    // The request is sent before the sheet appears, but nothing waits for the answer. The sheet
    // opens with what is known already, and the observers set in setPerson() fill in the rest.
    if (auto *connection = qobject_cast<ZVConnectionUI *>(m_person->connection()))
        connection->whoisNick(m_person->nickname());
    showSheet();
}

void ZVWhoisController::stop()
{
    // The card is stored before close(), which forgets the buddy. With nothing selected the
    // identifier is empty, which unlinks the card just as none() does.
    if (pickerViewVisible() && m_buddy) {
        const QList<QListWidgetItem *> selected = m_picker->selectedItems();
        storeCard(selected.isEmpty() ? QString() : selected.last()->data(Qt::UserRole).toString());
    }
    close();
}

void ZVWhoisController::none()
{
    if (m_buddy)
        storeCard(QString());
    close();
}

void ZVWhoisController::storeCard(const QString &identifier)
{
    // Uses m_buddy without a check, so callers must make sure that there is one; stop() and none()
    // both do.
    m_buddy->setAddressBookID(identifier);
    // The buddy's twin keeps the card with the buddy list; the front end's
    // copy does not send this key by itself, so it is pushed.
    if (ZVIPCProxy *twin = m_buddy->counterpart())
        twin->clientDidChangeValueForKey(QStringLiteral("addressBookID"));
}

void ZVWhoisController::close()
{
    m_closing = true;
    if (m_window)
        m_window->hide();
    m_closing = false;
    // The whois state is reset while the person is still at hand, because the next step drops the
    // pointer.
    if (m_person)
        m_person->resetWhois();
    // Also removes the observers and blanks the labels, so later changes to that person no longer
    // reach the hidden sheet.
    setPerson(nullptr);
    setBuddy(nullptr);
    // Every opening starts on the whois view (the sheet is hidden: no animation).
    if (!whoisViewVisible() && m_window)
        setViewForKey(kWhoisView, 0);
    // Without this, the next whois request would open the card picker, as start() tests this flag
    // first.
    setCardOnly(false);
}

// --- buttons -------------------------------------------------------------------------------------

void ZVWhoisController::addFriend()
{
    if (m_person)
        m_person->addToFriends();
    // The flag is switched at once, so the buttons swap without waiting for the buddy list to
    // report the change.
    setIsFriend(true);
}

void ZVWhoisController::removeFriend()
{
    if (m_person)
        m_person->removeFromFriends();
    setIsFriend(false);
}

void ZVWhoisController::chooseCard()
{
    // Does nothing when the picker is already in view, so the transition is not started again.
    if (pickerViewVisible())
        return;
    setViewForKey(kPickerView, kFromRight, false);
}

void ZVWhoisController::showWhois()
{
    if (whoisViewVisible())
        return;
    setViewForKey(kWhoisView, kFromLeft, false);
}

// --- accessors ---------------------------------------------------------------------------------

void ZVWhoisController::setPerson(ZVPersonUI *person)
{
    // m_person becomes null by itself when the person is destroyed, while the observers made for
    // it remain. Setting null then looks like no change, so the second test lets the call through
    // as long as observers are left to clear.
    if (m_person == person && (person || m_personObservers.empty()))
        return;
    // The old observers go first, so none of them can refresh the labels on behalf of the former
    // person.
    m_personObservers.clear();
    m_person = person;
    if (person) {
        for (const Field &field : kFields) {
            const QString path = QString::fromLatin1(field.keyPath);
            // There is one observer for each row, owned by the vector. Whichever value changes,
            // all rows are read again.
            m_personObservers.push_back(
                SDKVO::observe(person, path, SDKVO::New, [this](RBObservable *, const RBChange &) { refreshPerson(); }));
        }
    }
    refreshPerson();
    refreshButtons();
    Q_EMIT personChanged();
}

void ZVWhoisController::refreshPerson()
{
    for (const Field &field : kFields) {
        QLabel *label = m_fields.value(QString::fromLatin1(field.keyPath));
        if (!label)
            continue;
        QString text;
        if (m_person) {
            QObject *holder = m_person;
            const QStringList keys = QString::fromLatin1(field.keyPath).split(QLatin1Char('.'));
            // Follows every key but the last from object to object. "identity.nickname" makes one
            // step, to the identity, and nickname is read from that; "statusString" makes none and
            // is read from the person itself. A missing object on the way ends the walk and leaves
            // the text empty.
            for (int i = 0; holder && i + 1 < keys.size(); ++i)
                holder = holder->property(keys.at(i).toLatin1().constData()).value<QObject *>();
            if (holder)
                text = holder->property(keys.last().toLatin1().constData()).toString();
        }
        label->setText(text);
    }
}

void ZVWhoisController::setBuddy(ZVBuddyUI *buddy)
{
    if (m_buddy == buddy)
        return;
    m_buddy = buddy;
    Q_EMIT buddyChanged();
}

void ZVWhoisController::setIsFriend(bool isFriend)
{
    // An unchanged flag returns before the buttons are refreshed, which is why buildWindow()
    // refreshes new buttons itself.
    if (m_isFriend == isFriend)
        return;
    m_isFriend = isFriend;
    refreshButtons();
    Q_EMIT isFriendChanged();
}

void ZVWhoisController::setCardOnly(bool cardOnly)
{
    if (m_cardOnly == cardOnly)
        return;
    m_cardOnly = cardOnly;
    Q_EMIT cardOnlyChanged();
}

void ZVWhoisController::refreshButtons()
{
    // The buttons are made together in buildWindow(), so testing one tells whether they exist yet.
    if (!m_addFriend)
        return;
    // Just one of the two buttons shows at a time, and both are disabled while there is no person.
    m_addFriend->setVisible(!m_isFriend);
    m_removeFriend->setVisible(m_isFriend);
    m_addFriend->setEnabled(m_person != nullptr);
    m_removeFriend->setEnabled(m_person != nullptr);
}
