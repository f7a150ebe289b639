/*
 * Finds person cards for pseudo persons and derives names and addresses from them. Look-ups by
 * identifier go through personFromUniqueID, which turns away an empty identifier, to
 * recordForUniqueID, which searches people(); a book that overrides people() alone thus gets
 * working look-ups. The shared book is one process-wide pointer with an empty built-in book behind
 * it.
 */
#include "core/model/buddies/ABAddressBookUtils.h"

#include "core/model/buddies/ZVAbstractPseudoPerson.h"

namespace {
ABAddressBook *s_installedBook = nullptr;
} // namespace

ABAddressBook *ABAddressBook::sharedAddressBook()
{
    static ABAddressBook book;
    // An installed book is used through a bare pointer, so it must stay alive until another one or
    // null is installed.
    return s_installedBook ? s_installedBook : &book;
}

void ABAddressBook::setSharedAddressBook(ABAddressBook *book) { s_installedBook = book; }

QString ABAddressBook::displayName(const ABPersonCard &card)
{
    QStringList parts;
    // A name of blanks alone counts as missing: "  " and "Lee" give "Lee" without a leading blank.
    for (const QString &part : {card.firstName, card.lastName})
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    const QString name = parts.join(QLatin1Char(' '));
    if (!name.isEmpty())
        return name;
    if (!card.emails.isEmpty() && !card.emails.first().isEmpty())
        return card.emails.first();
    return card.uniqueId;
}

QList<ABPersonCard> ABAddressBook::peopleFromUniqueIDs(const QStringList &identifiers) const
{
    QList<ABPersonCard> cards;
    for (const QString &identifier : identifiers) {
        if (std::optional<ABPersonCard> card = personFromUniqueID(identifier))
            cards.append(*card);
    }
    return cards;
}

std::optional<ABPersonCard> ABAddressBook::personFromUniqueID(const QString &identifier) const
{
    if (identifier.isEmpty())
        return std::nullopt;
    return recordForUniqueID(identifier);
}

std::optional<ABPersonCard> ABAddressBook::contactForPseudoPerson(const ZVAbstractPseudoPerson *entry) const
{
    if (!entry || entry->addressBookID().isEmpty())
        return std::nullopt;
    return personFromUniqueID(entry->addressBookID());
}

QString ABAddressBook::realnameForPseudoPerson(const ZVAbstractPseudoPerson *entry) const
{
    const std::optional<ABPersonCard> card = contactForPseudoPerson(entry);
    if (!card || card->firstName.isEmpty() || card->lastName.isEmpty())
        return QStringLiteral("");
    return card->firstName + QLatin1Char(' ') + card->lastName;
}

QString ABAddressBook::emailForPseudoPerson(const ZVAbstractPseudoPerson *entry) const
{
    const std::optional<ABPersonCard> card = contactForPseudoPerson(entry);
    if (!card)
        return QStringLiteral("");
    // The two lists run in parallel: with emailIdentifiers {a, b} and primary b the answer is
    // emails[1]. The upper bound covers a card with fewer addresses than identifiers.
    const qsizetype index = card->emailIdentifiers.indexOf(card->primaryEmailIdentifier);
    if (index < 0 || index >= card->emails.size())
        return QStringLiteral("");
    return card->emails.at(index);
}

std::optional<ABPersonCard> ABAddressBook::recordForUniqueID(const QString &identifier) const
{
    // Where two cards share an identifier, the first in the book's order wins.
    for (const ABPersonCard &card : people())
        if (card.uniqueId == identifier)
            return card;
    return std::nullopt;
}
