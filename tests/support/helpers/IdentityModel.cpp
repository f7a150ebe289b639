/*
 * Turns wire dictionaries into identity and candidate objects, in a way that depends on the
 * process role. Both replacement methods go through objectFromDictionary(), which makes a fresh
 * object in the agent and looks up or makes a counterpart by identifier in the front end. The
 * remaining methods create and rename candidates, giving the tests changes to observe.
 */
#include "IdentityModel.h"

#include "core/link/SDMethodRegistry.h"
#include "core/model/mirroring/ZVIPCProxy.h"

SD_LINK_METHODS(TestSelfIdentity)
{
    // This string is what the other process sends, so it has to change together with its callers.
    SD_REGISTER(TestSelfIdentity, "renameCandidate:to:", renameCandidateTo);
}

namespace {

// The agent builds new objects from the front end's dictionaries; the front
// end finds or makes the counterpart of the agent's identifier.
template<class T>
T *objectFromDictionary(const QVariantMap &dictionary)
{
    const QString identifier = dictionary.value(QStringLiteral("description")).toString();
    T *object = nullptr;
    // In the agent the dictionary's identifier does not choose the object: two dictionaries with
    // the same "description" still give two objects.
    if (ZVIPCProxy::isAgent())
        object = new T();
    else if (!identifier.isEmpty())
        object = qobject_cast<T *>(ZVAbstractIPC::createCounterpartWithUUID<T>(identifier));
    // Null here means an empty identifier, or a counterpart that is not a T; the callers leave
    // such entries out, so their lists can be shorter than the input.
    if (object)
        object->initWithDictionary(dictionary);
    return object;
}

} // namespace

std::optional<QList<ZVAbstractNickCandidate *>>
TestSelfIdentity::replacementObjectsForCandidateDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractNickCandidate *> out;
    for (const QVariant &value : dictionaries) {
        if (ZVAbstractNickCandidate *candidate = objectFromDictionary<ZVAbstractNickCandidate>(value.toMap()))
            out.append(candidate);
    }
    return out;
}

QVariantMap TestSelfIdentity::newCandidate()
{
    // Only the agent creates candidates; elsewhere the answer is an empty map.
    if (!ZVIPCProxy::isAgent())
        return {};
    auto *candidate = new ZVAbstractNickCandidate;
    // Numbered by the size before the append: the first is "guest0", and with two present the next
    // is "guest2".
    candidate->setNickname(QStringLiteral("guest%1").arg(candidates().size()));
    addCandidate(candidate);
    return candidate->dictionary();
}

void TestSelfIdentity::renameCandidateTo(int index, const QString &nickname)
{
    // The index comes from the other process and the list may have changed meanwhile, so one out
    // of range is ignored.
    if (index >= 0 && index < candidates().size())
        candidates().at(index)->setNickname(nickname);
}

std::optional<QList<ZVAbstractSelfIdentity *>>
TestIdentityList::replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractSelfIdentity *> out;
    for (const QVariant &value : dictionaries) {
        if (TestSelfIdentity *identity = objectFromDictionary<TestSelfIdentity>(value.toMap()))
            out.append(identity);
    }
    return out;
}

namespace IdentityProtocol {
void registerSignatures()
{
    for (const char *selector : {"snapshot", "state", "received"})
        SDMethodRegistry::addSignature("IdentityServerProto", selector, '@', "");
}
} // namespace IdentityProtocol
