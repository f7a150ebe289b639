#pragma once
// The user's address book as the buddy list sees it: the card, full name and
// e-mail address of a pseudo person's linked card. This platform has no
// system address book, so the shared book holds no cards and every look-up
// answers nothing or "" as for a missing card; the card rules (full name
// only with both names, the primary e-mail address) live here so that a
// book that does hold cards answers as expected.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ZVAbstractPseudoPerson;

// A person card.
struct ABPersonCard
{
    QString uniqueId;
    QString firstName;
    QString lastName;
    QStringList emails;
    QString primaryEmailIdentifier;
    QStringList emailIdentifiers; // one per e-mail address
};

class ABAddressBook
{
public:
    virtual ~ABAddressBook() = default;

    // The process's book (empty).
    static ABAddressBook *sharedAddressBook();

    // The person cards for the identifiers, in order, skipping those that
    // give none.
    QList<ABPersonCard> peopleFromUniqueIDs(const QStringList &identifiers) const;
    // The person card with that identifier.
    std::optional<ABPersonCard> personFromUniqueID(const QString &identifier) const;
    // The entry's card; none when its addressBookID is empty.
    std::optional<ABPersonCard> contactForPseudoPerson(const ZVAbstractPseudoPerson *entry) const;
    // First name, a blank, last name; "" without a card or with either name missing.
    QString realnameForPseudoPerson(const ZVAbstractPseudoPerson *entry) const;
    // The card's primary e-mail address; "" without a card or such an address.
    QString emailForPseudoPerson(const ZVAbstractPseudoPerson *entry) const;

protected:
    // The card stored under the identifier; none in this book.
    virtual std::optional<ABPersonCard> recordForUniqueID(const QString &identifier) const;
};
