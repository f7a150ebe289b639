#pragma once
// The whois panel: one sheet on the main window with two views, the details
// of one chat user ("whoisView", filled in as the server's WHOIS replies
// arrive, with the buddy buttons) and the card picker ("peoplePickerView",
// the address book's cards, for linking a buddy to a card). Opened for a
// person (whois mode) or, with cardOnly set, for a buddy (card-only mode).

#include "core/interface/controls/RBViewAnimationController.h"
#include "gui/core/people/ZVBuddyUI.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QAbstractAnimation>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <QPointer>

#include <memory>
#include <vector>

class SDKVO;
class ZVAbstractPerson;

class ZVWhoisController : public RBViewAnimationController
{
    Q_OBJECT
    Q_PROPERTY(ZVPersonUI *person READ person WRITE setPerson NOTIFY personChanged)
    Q_PROPERTY(ZVBuddyUI *buddy READ buddy WRITE setBuddy NOTIFY buddyChanged)
    Q_PROPERTY(bool isFriend READ isFriend WRITE setIsFriend NOTIFY isFriendChanged)
    Q_PROPERTY(bool cardOnly READ cardOnly WRITE setCardOnly NOTIFY cardOnlyChanged)
    Q_PROPERTY(bool whoisViewVisible READ whoisViewVisible NOTIFY currentKeyChanged)
    Q_PROPERTY(bool pickerViewVisible READ pickerViewVisible NOTIFY currentKeyChanged)

public:
    ~ZVWhoisController() override;

    // The one panel (built on first use).
    static ZVWhoisController *sharedInstance();
    // Answers the windows' whois and buddy-card requests.
    static void install();

    QStringList allViewKeys() const override;
    QString initialViewKey() const override;

    // The shared panel shows the person (null: the one the selection gives).
    static void startWhoisControllerForPerson(ZVAbstractPerson *person);

    // Opens the panel; in whois mode without a person to show, the
    // preferences open on the identities instead.
    void start();
    // OK: a card picked while the picker shows becomes the buddy's card.
    void stop();
    // The buddy loses its card.
    void none();
    // Closes the panel and forgets the person and the buddy.
    void close();
    void addFriend();
    void removeFriend();
    void chooseCard();
    void showWhois();

    ZVPersonUI *person() const { return m_person; }
    void setPerson(ZVPersonUI *person);
    ZVBuddyUI *buddy() const { return m_buddy; }
    void setBuddy(ZVBuddyUI *buddy);
    bool isFriend() const { return m_isFriend; }
    void setIsFriend(bool isFriend);
    bool cardOnly() const { return m_cardOnly; }
    void setCardOnly(bool cardOnly);
    bool whoisViewVisible() const { return currentKey() == QLatin1String("whoisView"); }
    bool pickerViewVisible() const { return currentKey() == QLatin1String("peoplePickerView"); }

    // The sheet and its picker (the cards' identifiers are the items' data).
    QDialog *parentWindow() const { return m_window; }
    QListWidget *abPicker() const { return m_picker; }
    bool isOpen() const;

Q_SIGNALS:
    void personChanged();
    void buddyChanged();
    void isFriendChanged();
    void cardOnlyChanged();

private:
    ZVWhoisController();
    void buildWindow();
    void ensureWindow();
    void fillPicker();
    void showSheet();
    void storeCard(const QString &identifier);
    void refreshPerson();
    void refreshButtons();

    QPointer<QDialog> m_window;
    QPointer<QListWidget> m_picker;
    QPointer<QWidget> m_whoisView;
    QPointer<QWidget> m_pickerView;
    QHash<QString, QLabel *> m_fields;
    QPointer<QPushButton> m_addFriend;
    QPointer<QPushButton> m_removeFriend;
    QPointer<QPushButton> m_chooseCard;
    QPointer<QPushButton> m_showWhois;
    QPointer<QPushButton> m_none;
    QPointer<ZVPersonUI> m_person;
    QPointer<ZVBuddyUI> m_buddy;
    std::vector<std::unique_ptr<SDKVO>> m_personObservers;
    bool m_isFriend = false;
    bool m_cardOnly = false;
    bool m_closing = false;
};
