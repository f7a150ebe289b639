#pragma once
// The user's address book as the buddy list sees it: the card, full name and
// e-mail address of a pseudo person's linked card. This platform has no
// system address book, so the shared book holds no cards and every look-up
// answers nothing or "" as for a missing card; the card rules (full name
// only with both names, the primary e-mail address) live here so that a
// book that does hold cards answers as expected. A book with cards lists
// them in people(); tests install one as the shared book.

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

    // The process's book (empty unless another one is installed).
    static ABAddressBook *sharedAddressBook();
    // Installs `book` (not owned) as the shared book; null goes back to the
    // empty one.
    static void setSharedAddressBook(ABAddressBook *book);

    // Every card of the book, in the book's order; none in this book.
    virtual QList<ABPersonCard> people() const { return {}; }
    // First name and last name with a blank between them, whichever are
    // there; else the first e-mail address; else the identifier.
    static QString displayName(const ABPersonCard &card);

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
    // The card of people() stored under the identifier.
    virtual std::optional<ABPersonCard> recordForUniqueID(const QString &identifier) const;
};
