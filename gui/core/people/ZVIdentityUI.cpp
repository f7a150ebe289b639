#include "gui/core/people/ZVIdentityUI.h"

#include "gui/core/counterparts/ZVCounterpart.h"

#include <limits>

namespace {

// Sets one key of a new member's identity. A value that already has the
// key's type goes straight to the setter (as the property write would pass
// it); anything else takes the general path, which converts or refuses it.
void setIdentityKey(ZVIdentityUI *identity, const QVariantMap &dictionary, const char *key,
                    void (*direct)(ZVIdentityUI *, const QVariant &), int type)
{
    const QString name = QLatin1String(key);
    const auto found = dictionary.constFind(name);
    if (found != dictionary.cend() && found->metaType().id() == type) {
        direct(identity, *found);
        return;
    }
    if (type == QMetaType::Short && found != dictionary.cend()
        && (found->metaType().id() == QMetaType::Int || found->metaType().id() == QMetaType::LongLong)) {
        const qlonglong number = found->toLongLong();
        if (number >= std::numeric_limits<qint16>::min() && number <= std::numeric_limits<qint16>::max()) {
            identity->setStatus(qint16(number));
            return;
        }
    }
    ZVCounterpart::setKeys(identity, dictionary, {key});
}

// A text of its own, not the decoded value: a member list's decoded
// values lie among the message's temporaries, and the texts a member keeps
// would hold that memory resident in small pieces between them once the
// message is freed. Copies made while the list's objects are made sit beside
// those objects instead.
QString ownText(const QVariant &value)
{
    const QString text = value.toString();
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

} // namespace

ZVIdentityUI *ZVIdentityUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVIdentityUI *identity = ZVCounterpart::forDictionary<ZVIdentityUI>(dictionary);
    if (!identity)
        return nullptr;
    // A large member list makes many thousands: the keys skip the property
    // system when their values need no conversion.
    setIdentityKey(identity, dictionary, "status", [](ZVIdentityUI *i, const QVariant &v) { i->setStatus(v.value<qint16>()); },
                   QMetaType::Short);
    setIdentityKey(identity, dictionary, "nickname", [](ZVIdentityUI *i, const QVariant &v) { i->setNickname(ownText(v)); },
                   QMetaType::QString);
    setIdentityKey(identity, dictionary, "username", [](ZVIdentityUI *i, const QVariant &v) { i->setUsername(ownText(v)); },
                   QMetaType::QString);
    setIdentityKey(identity, dictionary, "hostname", [](ZVIdentityUI *i, const QVariant &v) { i->setHostname(ownText(v)); },
                   QMetaType::QString);
    setIdentityKey(identity, dictionary, "realname", [](ZVIdentityUI *i, const QVariant &v) { i->setRealname(ownText(v)); },
                   QMetaType::QString);
    setIdentityKey(identity, dictionary, "privileges",
                   [](ZVIdentityUI *i, const QVariant &v) { i->setPrivileges(v.toList()); }, QMetaType::QVariantList);
    setIdentityKey(identity, dictionary, "awayMessage",
                   [](ZVIdentityUI *i, const QVariant &v) { i->setAwayMessage(ownText(v)); }, QMetaType::QString);
    return identity;
}

void ZVIdentityUI::setValuesFromDictionary(const QVariantMap &dictionary)
{
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        setValueForKey(it.key(), it.value());
}
