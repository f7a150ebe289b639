/*
 * Describes one buddy or filter entry: a mask on one network, plus the real person currently
 * linked to it. A new mask is compiled into m_regex, and matchesPerson tests a person's nuh
 * against it once the networks agree. The network is held as an identifier and looked up in the
 * directory on request, so an entry can exist without its network object. Changes of content, real
 * person and flags cross to the twin, while the archive code here keeps the content and the
 * network and address-book identifiers.
 */
#include "core/model/buddies/ZVAbstractPseudoPerson.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/model/mirroring/ZVModelSupport_p.h"
#include "core/link/RBNull.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcPseudoPerson, "zerovan.pseudoperson")

SD_LINK_METHODS(ZVAbstractPseudoPerson)
{
    SD_REGISTER(ZVAbstractPseudoPerson, "addToFriends", addToFriends);
    SD_REGISTER(ZVAbstractPseudoPerson, "removeFromFriends", removeFromFriends);
    SD_REGISTER(ZVAbstractPseudoPerson, "addToFilters", addToFilters);
    SD_REGISTER(ZVAbstractPseudoPerson, "removeFromFilters", removeFromFilters);
}

// The permission flag keys; shouldPropagateValueChangesForKey takes them over, so a key added here
// crosses to the twin as well.
const QStringList ZVAbstractPseudoPerson::FlagKeys = {
    QStringLiteral("publicAllowed"),    QStringLiteral("privateAllowed"), QStringLiteral("otherAllowed"),
    QStringLiteral("highlightsAllowed"), QStringLiteral("embeddingAllowed"), QStringLiteral("ctcpAllowed"),
    QStringLiteral("dccAllowed"),       QStringLiteral("jpqAllowed"),
};

namespace {

const QString kContent = QStringLiteral("content");
const QString kAddressBookID = QStringLiteral("addressBookID");
const QString kPseudoPersonNetworkUUIDKey = QStringLiteral("networkUUID");
const QString kRealPerson = QStringLiteral("realPerson");
const QString kLegacyNetwork = QStringLiteral("network");
const QString kRealPersonDictionary = QStringLiteral("realPersonDictionary");

// Keeps unset and empty apart in an archive: a null text becomes an invalid value, while "" is
// stored as text. On reading, initWithCoder accepts nothing but text.
QVariant optionalText(const QString &text) { return text.isNull() ? QVariant() : QVariant(text); }

} // namespace

ZVAbstractPseudoPerson::ZVAbstractPseudoPerson(QObject *parent) : ZVAbstractIPC(parent) {}

ZVAbstractPseudoPerson::~ZVAbstractPseudoPerson() = default;

void ZVAbstractPseudoPerson::initWithContentOnNetwork(const QString &content, ZVAbstractNetwork *network)
{
    setContent(content);
    // Without a network the identifier is null, and matchesNuhOnNetwork then answers false for
    // everyone.
    setNetworkUUID(network ? network->networkUUID() : QString());
}

// --- keys -------------------------------------------------------------------------------

void ZVAbstractPseudoPerson::setContent(const QString &content)
{
    ensureKeyHooks();
    if (ZVModelSupport::sameText(m_content, content))
        return;
    m_content = content;
    // Compiled before the signal, so a receiver that matches persons at once uses the new mask.
    compileContent();
    Q_EMIT contentChanged();
}

void ZVAbstractPseudoPerson::setAddressBookID(const QString &identifier)
{
    ensureKeyHooks();
    if (ZVModelSupport::sameText(m_addressBookID, identifier))
        return;
    m_addressBookID = identifier;
    Q_EMIT addressBookIDChanged();
}

void ZVAbstractPseudoPerson::setNetworkUUID(const QString &identifier)
{
    ensureKeyHooks();
    if (ZVModelSupport::sameText(m_networkUUID, identifier))
        return;
    m_networkUUID = identifier;
    Q_EMIT networkUUIDChanged();
}

ZVAbstractNetwork *ZVAbstractPseudoPerson::network() const
{
    // Looked up on each call and not kept, so the answer follows the directory: null while it has
    // no network under the identifier.
    return qobject_cast<ZVAbstractNetwork *>(ZVDirectory::sharedInstance()->objectWithID(m_networkUUID));
}

QString ZVAbstractPseudoPerson::networkName() const
{
    const ZVAbstractNetwork *found = network();
    return found ? found->name() : QString();
}

void ZVAbstractPseudoPerson::setRealPerson(ZVAbstractPerson *person)
{
    ensureKeyHooks();
    // Once the person is destroyed the pointer is null already, so a later call with null ends
    // here; the destroyed connection has announced that change.
    if (m_realPerson.data() == person)
        return;
    // Without this, the later end of a person no longer linked would announce a change of the
    // current one.
    if (m_realPerson)
        disconnect(m_realPerson.data(), &QObject::destroyed, this, nullptr);
    m_realPerson = person;
    // A chat's person goes with the chat member (a quit, a part): the
    // pointer clears by itself, and the change must still reach the twin,
    // or its buddy stays online.
    if (person)
        connect(person, &QObject::destroyed, this, [this] { Q_EMIT realPersonChanged(); });
    Q_EMIT realPersonChanged();
}

QVariantMap ZVAbstractPseudoPerson::realPersonDictionary() const
{
    return m_realPerson ? m_realPerson->dictionary() : QVariantMap();
}

void ZVAbstractPseudoPerson::setRealPersonDictionary(const QVariantMap &) {}

void ZVAbstractPseudoPerson::setFlag(QVariant &field, const QVariant &value, void (ZVAbstractPseudoPerson::*notify)())
{
    // A flag has three states. An invalid or null value leaves this invalid, which stores the flag
    // as unset, and unset is not the same as false.
    QVariant stored;
    if (value.isValid() && !RBNull::isNull(value)) {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
            // Numbers count as truth values, 0 as false and 2 as true. Text such as "no" goes to
            // the default branch and leaves the flag untouched.
            stored = value.toBool();
            break;
        default:
            qCWarning(lcPseudoPerson) << "Refused a permission flag of type" << value.typeName();
            return;
        }
    }
    setKeyValue(field, stored, notify);
}

// --- the pattern -----------------------------------------------------------------------

QString ZVAbstractPseudoPerson::patternForMask(const QString &mask)
{
    static const QString special = QStringLiteral("\\^$.|+()[]{}");
    QString pattern;
    pattern.reserve(mask.size() * 2);
    for (QChar c : mask) {
        // The two wildcards are translated first; the characters in special lose their regex
        // meaning through a backslash, and the rest is copied. The mask a?[b]* becomes a.\[b\].*
        // this way.
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else if (special.contains(c))
            pattern += QLatin1Char('\\') + c;
        else
            pattern += c;
    }
    return pattern;
}

void ZVAbstractPseudoPerson::compileContent()
{
    // An empty content keeps the expression the entry had.
    if (m_content.isEmpty())
        return;
    // A pattern that does not compile still replaces the former expression, and the entry then
    // matches nobody until a content that compiles is set.
    m_regex = TQRegex::regexWithPattern(patternForMask(m_content), TQRegex::CaseInsensitive);
    if (!m_regex)
        qCWarning(lcPseudoPerson) << "The pattern of" << description() << "does not compile";
}

bool ZVAbstractPseudoPerson::matchesNuhOnNetwork(const QString &nuh, const QString &networkIdentifier) const
{
    // An entry without a network matches nobody, even when the given identifier is empty too.
    if (m_networkUUID.isEmpty() || m_networkUUID != networkIdentifier || !m_regex)
        return false;
    return m_regex->findInString(nuh).has_value();
}

bool ZVAbstractPseudoPerson::matchesPerson(const ZVAbstractPerson *person) const
{
    if (!person)
        return false;
    const ZVAbstractNetwork *personNetwork = person->network();
    return personNetwork && matchesNuhOnNetwork(person->nuh(), personNetwork->networkUUID());
}

// --- actions ---------------------------------------------------------------------------

void ZVAbstractPseudoPerson::addToFriends() {}
void ZVAbstractPseudoPerson::removeFromFriends() {}
void ZVAbstractPseudoPerson::addToFilters() {}
void ZVAbstractPseudoPerson::removeFromFilters() {}

// --- mirroring and archives ------------------------------------------------------------

bool ZVAbstractPseudoPerson::shouldPropagateValueChangesForKey(const QString &key) const
{
    // Built once, at the first call. addressBookID and networkUUID are not in the set, so their
    // changes do not cross by themselves, though dictionary() carries both.
    static const QSet<QString> crossing = [] {
        QSet<QString> keys(FlagKeys.cbegin(), FlagKeys.cend());
        keys << kContent << kRealPerson << kRealPersonDictionary;
        return keys;
    }();
    return crossing.contains(key);
}

QString ZVAbstractPseudoPerson::replacementKeyForWiring(const QString &key) const
{
    if (key == kRealPerson)
        return kRealPersonDictionary;
    return ZVAbstractIPC::replacementKeyForWiring(key);
}

QVariantMap ZVAbstractPseudoPerson::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    // Null texts are left out while "" is put in, so a reader can tell unset from empty.
    if (!m_addressBookID.isNull())
        d.insert(kAddressBookID, m_addressBookID);
    if (!m_content.isNull())
        d.insert(kContent, m_content);
    if (m_realPerson)
        d.insert(kRealPersonDictionary, m_realPerson->dictionary());
    if (!m_networkUUID.isNull())
        d.insert(kPseudoPersonNetworkUUIDKey, m_networkUUID);
    return d;
}

void ZVAbstractPseudoPerson::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    // The real person is not among the values written here; it is a link of the running session
    // that setRealPerson makes again.
    coder.encodeValue(optionalText(m_content), kContent);
    coder.encodeValue(optionalText(m_networkUUID), kPseudoPersonNetworkUUIDKey);
    coder.encodeValue(optionalText(m_addressBookID), kAddressBookID);
}

void ZVAbstractPseudoPerson::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    const QVariant content = coder.decodeValue(kContent);
    if (content.typeId() == QMetaType::QString)
        setContent(content.toString());
    const QVariant network = coder.decodeValue(kPseudoPersonNetworkUUIDKey);
    if (network.typeId() == QMetaType::QString)
        setNetworkUUID(network.toString());
    if (coder.containsValue(kLegacyNetwork)) {
        // Earlier files embed a whole copy of the network. It is read only for
        // its identifier and must not enter the directory, where the live
        // network of the same identifier is.
        qCInfo(lcPseudoPerson) << "Reading legacy buddy or filter";
        // The state is remembered so that registration comes back on only if it was on before; a
        // caller that had switched it off finds it still off.
        const bool registering = registrationEnabled();
        disableRegistration();
        ZVAbstractNetwork *copy = coder.decodeObjectOfClass<ZVAbstractNetwork>(kLegacyNetwork);
        if (registering)
            enableRegistration();
        if (copy) {
            // Runs after the networkUUID key was read, so in an archive with both, the embedded
            // network's identifier wins.
            setNetworkUUID(copy->networkUUID());
            // Nobody keeps the copy: it and its servers go on the next pass.
            for (ZVAbstractServer *server : copy->servers())
                if (server && !server->isInDirectory() && !server->parent())
                    server->deleteLater();
            // A copy that has a parent or is in the directory is held by someone else and is
            // spared.
            if (!copy->isInDirectory() && !copy->parent())
                copy->deleteLater();
        }
    }
    const QVariant card = coder.decodeValue(kAddressBookID);
    if (card.typeId() == QMetaType::QString)
        setAddressBookID(card.toString());
}

// Lets go of the real person, with a change signal if there was one; content, network and flags
// stay.
void ZVAbstractPseudoPerson::nilify() { setRealPerson(nullptr); }

ZV_CODING_CLASS(ZVAbstractPseudoPerson);
