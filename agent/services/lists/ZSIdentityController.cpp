/*
 * Holds the user's identities, reads them from their file during construction and writes them back
 * after changes and at quit. Changes to the list arrive in didChangeValuesAtIndexes, changes
 * inside an identity or nickname candidate through the watches; both arm m_deadline, whose
 * callback runs save. Lookups fall back to defaultIdentity, which creates an identity when the
 * list is empty, so even a lookup can lead to a write. Unlike a connection save in the background,
 * save runs entirely on the calling thread.
 */
#include "agent/services/lists/ZSIdentityController.h"

#include "agent/services/lists/ZVStoredList.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "core/model/directory/ZVAbstractNickCandidate.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcIdentities, "zerovan.identities")

namespace {

// A static inside the function is built on first use, so a factory can be set before any
// controller exists and whatever the order of static initialization.
ZSIdentityController::IdentityFactory &identityFactorySlot()
{
    static ZSIdentityController::IdentityFactory factory;
    return factory;
}

} // namespace

namespace {
QPointer<ZSIdentityController> s_sharedZSIdentityController;
}

ZSIdentityController *ZSIdentityController::shared() { return s_sharedZSIdentityController.data(); }

ZSIdentityController::ZSIdentityController(QObject *parent)
    : ZVAbstractIdentityController(parent), m_deadline([this] {
          save();
          return true;
      })
{
    s_sharedZSIdentityController = this;
    // Each addIdentity below reports a list change, which would otherwise schedule a save of what
    // was just read.
    m_deadline.suspend(); // reading the file changes nothing
    const QString path = filePath();
    const ZVStoredList::ReadResult result = ZVStoredList::read(
        path, QStringLiteral("identities"), ZVStoredList::holdsOnly<ZVAbstractSelfIdentity>());
    if (result.status == ZVStoredList::ReadStatus::Read) {
        for (ZVAbstractSelfIdentity *identity : ZVStoredList::objectsOfClass<ZVAbstractSelfIdentity>(result.root))
            addIdentity(identity);
    } else if (result.status == ZVStoredList::ReadStatus::Corrupt) {
        // Set only if the unreadable file is still in place; save then refuses to overwrite it.
        m_writeBlocked = QFileInfo::exists(path);
    }
    m_deadline.resume();
    // A default identity made here is a change: saved like any other, so
    // the next start finds the same one.
    if (identities().isEmpty())
        defaultIdentity();
    watchIdentities();
    // The last save hangs on the application's quit signal, so without an application object only
    // the deadline or a direct call writes the file.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            m_deadline.cancel();
            save();
        });
}

void ZSIdentityController::didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key)
{
    ZVAbstractIdentityController::didChangeValuesAtIndexes(kind, indexes, key);
    if (key != QLatin1String("identities"))
        return;
    // Renewed before scheduling, so an identity that has just joined the list is followed from now
    // on.
    watchIdentities();
    m_deadline.schedule();
}

// Covers the identities and, one level down, their candidates. A candidate added later is picked
// up by the next call, which save makes too.
void ZSIdentityController::watchIdentities()
{
    static const QStringList identityKeys{QStringLiteral("username"),  QStringLiteral("realname"),
                                          QStringLiteral("avatarData"), QStringLiteral("candidates"),
                                          QStringLiteral("isDefault"), QStringLiteral("identityUUID")};
    static const QStringList candidateKeys{QStringLiteral("nickname"), QStringLiteral("nickserv")};
    for (ZVAbstractSelfIdentity *identity : identities()) {
        m_deadline.watch(identity, identityKeys);
        for (ZVAbstractNickCandidate *candidate : identity->candidates())
            m_deadline.watch(candidate, candidateKeys);
    }
}

ZSIdentityController::~ZSIdentityController() = default;

void ZSIdentityController::setIdentityFactory(IdentityFactory factory) { identityFactorySlot() = std::move(factory); }

// An installed factory decides which class is made; it affects only identities created after it
// was set.
ZVAbstractSelfIdentity *ZSIdentityController::makeIdentity()
{
    const IdentityFactory &factory = identityFactorySlot();
    return factory ? factory() : new ZVSelfIdentity();
}

QString ZSIdentityController::filePath() const { return ZVStyleExtensions::resourcePath(FileName); }

// The last identity flagged as default wins: with the flags false, true, true the third is
// returned. With no flag set the first in the list serves, without being flagged. Only an empty
// list leads to a new identity, and adding it counts as a change.
ZVAbstractSelfIdentity *ZSIdentityController::defaultIdentity()
{
    ZVAbstractSelfIdentity *found = nullptr;
    for (ZVAbstractSelfIdentity *identity : identities())
        if (identity->isDefault())
            found = identity;
    if (found)
        return found;
    if (!identities().isEmpty())
        return identities().first();
    ZVAbstractSelfIdentity *identity = makeIdentity();
    qCInfo(lcIdentities).noquote() << QStringLiteral("***** %1 CREATED A NEW DEFAULT IDENTITY BECAUSE THERE WAS NONE.")
                                          .arg(QString::fromLatin1(metaObject()->className()))
                                   << identity->printableDescription();
    addIdentity(identity);
    return identity;
}

// An empty or unknown identifier gives the default identity, so callers cannot tell a match from
// the fallback by the result alone.
ZVAbstractSelfIdentity *ZSIdentityController::identityForID(const QString &identifier)
{
    if (!identifier.isEmpty())
        for (ZVAbstractSelfIdentity *identity : identities())
            if (identity->description() == identifier)
                return identity;
    return defaultIdentity();
}

QString ZSIdentityController::identityUUIDOf(const ZVAbstractSelfIdentity *identity)
{
    // QObject returns an invalid variant for a property the class lacks; the description then
    // stands in as the identifier.
    const QVariant v = identity->property("identityUUID");
    return v.isValid() ? v.toString() : identity->description();
}

// Unlike identityForID this has no fallback: no match gives null, and nothing is created. Among
// several matches the last one wins.
ZVAbstractSelfIdentity *ZSIdentityController::identityWithIdentityUUID(const QString &identityUUID) const
{
    ZVAbstractSelfIdentity *found = nullptr;
    for (ZVAbstractSelfIdentity *identity : identities())
        if (identityUUIDOf(identity) == identityUUID)
            found = identity;
    return found;
}

// Ignores null, an identity already listed and one whose description equals a listed one's. The
// caller is not told, and no change is reported in these cases.
void ZSIdentityController::addIdentity(ZVAbstractSelfIdentity *identity)
{
    if (!identity)
        return;
    for (ZVAbstractSelfIdentity *listed : identities())
        if (listed == identity || listed->description() == identity->description())
            return;
    ZVAbstractIdentityController::addIdentity(identity);
}

void ZSIdentityController::removeIdentityWithDescription(const QString &identifier)
{
    // The positions are collected first and removed in one call, so that no removal shifts those
    // still to come: matches at 1 and 3 go as the set {1, 3}. No match means no call and so no
    // change notice.
    RBIndexSet doomed;
    for (qsizetype i = 0; i < identities().size(); ++i)
        if (identities().at(i)->description() == identifier)
            doomed.addIndex(quint64(i));
    if (!doomed.isEmpty())
        removeIdentitiesAtLocations(doomed);
}

bool ZSIdentityController::save()
{
    // This write takes every change so far (candidates added meanwhile too).
    m_deadline.cancel();
    watchIdentities();
    const QString path = filePath();
    // The block holds only while the unreadable file exists; once it is gone, the flag is cleared
    // and this and later saves write normally. A refused save emits didSave as well, so listeners
    // hear of each attempt.
    if (m_writeBlocked && QFileInfo::exists(path)) {
        ZVStoredList::report(QStringLiteral("Identities not saved: the unreadable file %1 could not be moved aside").arg(path));
        Q_EMIT didSave(false);
        return false;
    }
    m_writeBlocked = false;
    QString error;
    const bool ok = ZVStoredList::write(path, ZVStoredList::rootList(identities()), &error);
    if (m_deadline.noteWrite(ok))
        qCWarning(lcIdentities).noquote() << "Could not save identities." << error;
    Q_EMIT didSave(ok);
    return ok;
}

// Builds one new identity per dictionary, in the same order, without adding any to the list. An
// entry that is not a map converts to an empty one and still yields an identity. The optional
// always holds a list, which is empty for empty input.
std::optional<QList<ZVAbstractSelfIdentity *>>
ZSIdentityController::replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries)
{
    QList<ZVAbstractSelfIdentity *> out;
    for (const QVariant &v : dictionaries) {
        ZVAbstractSelfIdentity *identity = makeIdentity();
        identity->initWithDictionary(v.toMap());
        out.append(identity);
    }
    return out;
}
