/*
 * Builds front-end identity objects from dictionaries and derives the row, texts and picture the
 * interface shows. A change to one of the observed keys rebuilds the row, while the texts and the
 * picture are worked out when read. Edits travel the other way: the observable setters direct a
 * change to the agent, and a removal is sent to it as a command.
 */
#include "gui/core/people/ZVSelfIdentityUI.h"

#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "gui/core/base/ZVLocalKeys.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/counterparts/ZVCounterpart.h"
#include "gui/core/people/ZVNickCandidateUI.h"

ZVSelfIdentityUI::ZVSelfIdentityUI()
{
    // These are the keys updateRepresentation reads; a further field shown in the row needs its
    // key here, or the row goes stale.
    for (const char *key : {"username", "realname", "avatarData"})
        observeSelf(QLatin1String(key), SDKVO::New | SDKVO::Initial,
                    [this](RBObservable *, const RBChange &) { updateRepresentation(); });
}

ZVSelfIdentityUI::~ZVSelfIdentityUI() = default;

ZVSelfIdentityUI *ZVSelfIdentityUI::createCounterpartFromDictionary(const QVariantMap &dictionary)
{
    ZVSelfIdentityUI *identity = ZVCounterpart::forDictionary<ZVSelfIdentityUI>(dictionary);
    if (!identity)
        return nullptr;
    ZVCounterpart::setKeys(identity, dictionary, {"avatarData", "username", "realname", "isDefault"});
    identity->setCandidateDictionaries(dictionary.value(QStringLiteral("candidateDictionaries")).toList());
    return identity;
}

std::optional<QList<ZVAbstractNickCandidate *>> ZVSelfIdentityUI::replacementObjectsForCandidateDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractNickCandidate>(dictionaries,
                                                         &ZVNickCandidateUI::createCounterpartFromDictionary);
}

void ZVSelfIdentityUI::updateRepresentation()
{
    m_representation.setRepresentedObject(this);
    m_representation.setIcon(avatar());
    m_representation.setString(realname());
    m_representation.setSubstring(username());
    emit representationChanged();
}

QString ZVSelfIdentityUI::nicknameSummary() const
{
    const QList<ZVAbstractNickCandidate *> &list = candidates();
    const QString edit = QStringLiteral("Click here to edit");
    if (m_isNew || list.isEmpty())
        return edit;
    // A null candidate or an empty nickname still yields the edit prompt; three candidates give "3
    // nicknames".
    if (list.size() == 1) {
        const QString nickname = list.first() ? list.first()->nickname() : QString();
        return nickname.isEmpty() ? edit : nickname;
    }
    return QStringLiteral("%1 nicknames").arg(list.size());
}

QString ZVSelfIdentityUI::topText() const
{
    if (m_isNew)
        return QStringLiteral("New Identity");
    // Both names go into one arg() call, so a "%2" inside the real name is not replaced by the
    // user name.
    if (!realname().isEmpty() && !username().isEmpty())
        return QStringLiteral("%1 (%2)").arg(realname(), username());
    return realname();
}

QImage ZVSelfIdentityUI::avatar() const
{
    const QByteArray data = avatarData();
    // The flag tells "not decoded yet" from "decoded from empty data". Unreadable bytes are
    // remembered as well, so a bad picture is not decoded again on each read.
    if (!m_avatarRead || data != m_avatarSource) {
        m_avatarSource = data;
        m_avatar = data.isEmpty() ? QImage() : QImage::fromData(data);
        m_avatarRead = true;
    }
    return m_avatar;
}

void ZVSelfIdentityUI::setObservableUsername(const QString &value)
{
    startDirectingKVOCommunication();
    setUsername(value);
    stopDirectingKVOCommunication();
}

void ZVSelfIdentityUI::setObservableRealname(const QString &value)
{
    startDirectingKVOCommunication();
    setRealname(value);
    stopDirectingKVOCommunication();
}

bool ZVSelfIdentityUI::deleteIdentity()
{
    if (m_isNew)
        return false;
    // True means the request was sent; m_isDeleted stays as it was.
    ZVUIGlobals::sendToAgent("removeSelfIdentity:", {description()});
    return true;
}

void ZVSelfIdentityUI::nilify()
{
    m_representation = RBRepresentation();
    ZVAbstractSelfIdentity::nilify();
}

bool ZVSelfIdentityUI::shouldPropagateValueChangesForKey(const QString &key) const
{
    // Keys this class adds, such as isNew, stay here; the base class may still refuse a model key.
    return ZVLocalKeys::isModelKey(ZVAbstractSelfIdentity::staticMetaObject, key)
        && ZVAbstractSelfIdentity::shouldPropagateValueChangesForKey(key);
}
