/*
 * Keeps one buddy's row and card name in step with its keys. The factory fills a twin from a
 * dictionary, and observers set up in the constructor rebuild the row when the person, their
 * identity or the location changes. A change of the online person also makes the shared buddy list
 * recount its footer. Adding and removing friends is passed to the counterpart, and nothing is
 * changed locally.
 */
#include "gui/core/people/ZVBuddyUI.h"

#include "core/model/buddies/ABAddressBookUtils.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVListArtwork.h"
#include "gui/core/people/ZVPersonUI.h"

ZVBuddyUI::ZVBuddyUI()
{
    observeSelf(QStringLiteral("addressBookID"), SDKVO::New | SDKVO::Initial, [this](RBObservable *, const RBChange &) {
        setFullname(addressBookID().isEmpty()
                        ? content()
                        : ABAddressBook::sharedAddressBook()->realnameForPseudoPerson(this));
    });
    // qstrcmp() returns 0 on a match, so "realPerson" alone asks for the Initial call; one is
    // enough to draw the first row, and five would repeat the same work.
    for (const char *path : {"realPerson", "realPerson.authenticated", "realPerson.identity.status",
                             "realPerson.identity.nickname", "realPerson.representation"})
        observeSelf(QLatin1String(path), SDKVO::New | (qstrcmp(path, "realPerson") ? 0 : SDKVO::Initial),
                    [this](RBObservable *, const RBChange &) { onlineStateChanged(); });
    // The second line names the network, known only once networkUUID is set.
    observeSelf(QStringLiteral("location"), SDKVO::New, [this](RBObservable *, const RBChange &) {
        updateRepresentation();
    });
}

ZVBuddyUI::~ZVBuddyUI() = default;

ZVBuddyUI *ZVBuddyUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVBuddyUI *buddy = ZVCounterpart::forDictionary<ZVBuddyUI>(dictionary);
    if (!buddy)
        return nullptr;
    Filling filling(buddy);
    // Content comes before addressBookID because that key's observer reads content().
    ZVCounterpart::setKeys(buddy, dictionary, {"content", "addressBookID", "networkUUID"});
    // A missing key gives an empty map, which clears the online person.
    buddy->setRealPersonDictionary(dictionary.value(QStringLiteral("realPersonDictionary")).toMap());
    return buddy;
}

void ZVBuddyUI::setRealPersonDictionary(const QVariantMap &dictionary)
{
    ZVPersonUI *person = dictionary.isEmpty() ? nullptr : ZVPersonUI::createCounterpartFromDictionary(dictionary, nullptr);
    if (person)
        person->addObservers();
    // Must precede the recount, which looks at realPerson().
    setRealPerson(person);
    ZVBuddyListUI::sharedBuddyList()->updateFooterString();
}

QString ZVBuddyUI::displayedContent() const
{
    // m_fullname is a copy taken when addressBookID changed, so without a card content() is read
    // directly.
    if (!addressBookID().isEmpty() && !m_fullname.isEmpty())
        return m_fullname;
    return content();
}

void ZVBuddyUI::onlineStateChanged()
{
    updateRepresentation();
    ZVBuddyListUI::sharedBuddyList()->updateFooterString();
}

void ZVBuddyUI::updateRepresentation()
{
    // The row starts as a copy of the last one, so both branches set the same fields; otherwise an
    // offline buddy would keep its online icons.
    RBRepresentation row = representation();
    row.setString(displayedContent());
    if (ZVAbstractPerson *person = realPerson()) {
        ZVAbstractIdentity *identity = person->identity();
        row.setIcon(identity ? identity->statusImage() : QImage());
        row.setColor(Qt::black);
        row.setSecondaryIcon(person->authenticated() ? ZVListArtwork::authenticated() : QImage());
        const QString nickname = identity ? identity->nickname() : QString();
        // With content "ann" at location "Home", nickname "ann" gives "Home" and "ann_" gives
        // "ann_ on Home". The comparison is case-sensitive. The two-argument arg() fills both
        // markers in one pass, so a "%2" inside a nickname stays as it is.
        row.setSubstring(nickname == content() ? location() : QStringLiteral("%1 on %2").arg(nickname, location()));
    } else {
        row.setIcon(ZVListArtwork::offline());
        row.setColor(QColor::fromRgbF(0.45f, 0.45f, 0.45f, 1.0f));
        row.setSecondaryIcon(QImage());
        row.setSubstring(location());
    }
    setRepresentation(row);
}

void ZVBuddyUI::addToFriends()
{
    if (ZVIPCProxy *twin = counterpart())
        twin->call("addToFriends");
}

void ZVBuddyUI::removeFromFriends()
{
    // Without a counterpart the request is dropped.
    if (ZVIPCProxy *twin = counterpart())
        twin->call("removeFromFriends");
}

void ZVBuddyUI::nilify()
{
    // Held across the clearing of this class's keys and the base class's own nilify().
    Filling filling(this);
    setAddressBookID(QString());
    setRealPerson(nullptr);
    ZVPseudoPersonUI::nilify();
}
