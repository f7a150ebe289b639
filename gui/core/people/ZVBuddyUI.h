#pragma once
// The front end's twin of one buddy (an entry of the buddy list): its online
// person, the name on its address-book card and the row of the buddy list.

#include "gui/core/people/ZVPseudoPersonUI.h"

class ZVBuddyUI : public ZVPseudoPersonUI
{
    Q_OBJECT
    Q_PROPERTY(QString fullname READ fullname WRITE setFullname NOTIFY fullnameChanged)
    Q_PROPERTY(bool online READ online)
    Q_CLASSINFO("RBDependentKey:online", "realPerson")

public:
    Q_INVOKABLE ZVBuddyUI();
    ~ZVBuddyUI() override;

    // Null for an empty dictionary; else the twin with content, address book
    // identifier, network and online person set in that order.
    static ZVBuddyUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    // The online person (a person twin without chat); none for an empty one.
    // Either way the buddy list recounts its footer.
    void setRealPersonDictionary(const QVariantMap &dictionary) override;

    // The card's name when a card is linked, else the content.
    QString fullname() const { return m_fullname; }
    void setFullname(const QString &fullname) { setKeyValue(m_fullname, fullname, &ZVBuddyUI::fullnameChanged); }
    // The card's name when a card is linked and it has one, else the content.
    QString displayedContent() const;
    bool online() const { return realPerson() != nullptr; }

    void updateRepresentation() override;

    void addToFriends() override;
    void removeFromFriends() override;

    void nilify() override;

Q_SIGNALS:
    void fullnameChanged();

private:
    void onlineStateChanged();

    QString m_fullname;
};
