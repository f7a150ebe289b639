/*
 * Keeps the agent's list of self identities and its stored copy. The constructor reads the file,
 * adds each identity through the duplicate check and makes sure at least one exists; save() writes
 * the list back, also when the application is about to quit. New identities come from
 * makeIdentity(), so an installed factory decides their class both for the default identity and
 * for those built from dictionaries. A file that could not be read blocks saving for as long as it
 * stays at its path.
 */
#include "agent/services/ZSIdentityController.h"

#include "agent/services/ZVStoredList.h"
#include "agent/engine/ZVSelfIdentity.h"
#include "core/utilities/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcIdentities, "zerovan.identities")

namespace {

// The static lives inside the function so that it is built on first use. A factory can therefore
// be set before a controller exists, which matters because the constructor may already call
// makeIdentity().
ZSIdentityController::IdentityFactory &factorySlot()
{
    static ZSIdentityController::IdentityFactory factory;
    return factory;
}

} // namespace

namespace {
// Set by the constructor, so the newest controller is the shared one. The pointer clears itself
// when that controller is destroyed, and shared() then returns null.
QPointer<ZSIdentityController> s_sharedZSIdentityController;
}

ZSIdentityController *ZSIdentityController::shared() { return s_sharedZSIdentityController.data(); }

ZSIdentityController::ZSIdentityController(QObject *parent) : ZVAbstractIdentityController(parent)
{
    s_sharedZSIdentityController = this;
    const QString path = filePath();
    const ZVStoredList::ReadResult result = ZVStoredList::read(
        path, QStringLiteral("identities"), ZVStoredList::holdsOnly<ZVAbstractSelfIdentity>());
    if (result.status == ZVStoredList::ReadStatus::Read) {
        for (ZVAbstractSelfIdentity *identity : ZVStoredList::objectsOfClass<ZVAbstractSelfIdentity>(result.root))
            addIdentity(identity);
    } else if (result.status == ZVStoredList::ReadStatus::Corrupt) {
        // A corrupt file that still lies at its path must not be overwritten by save(). If it is
        // no longer there, nothing can be lost and writing stays allowed.
        m_writeBlocked = QFileInfo::exists(path);
    }
    // Called for its side effect: with an empty list it creates an identity and adds it.
    if (identities().isEmpty())
        defaultIdentity();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { save(); });
}

ZSIdentityController::~ZSIdentityController() = default;

void ZSIdentityController::setIdentityFactory(IdentityFactory factory) { factorySlot() = std::move(factory); }

ZVAbstractSelfIdentity *ZSIdentityController::makeIdentity()
{
    const IdentityFactory &factory = factorySlot();
    return factory ? factory() : new ZVSelfIdentity();
}

QString ZSIdentityController::filePath() const { return ZVStyleExtensions::resourcePath(FileName); }

ZVAbstractSelfIdentity *ZSIdentityController::defaultIdentity()
{
    // The loop has no break, so the last identity marked as default wins. With none marked the
    // first in the list is used, and only an empty list leads to a new identity.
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

ZVAbstractSelfIdentity *ZSIdentityController::identityForID(const QString &identifier)
{
    // An empty or unknown identifier ends in the default identity, so callers cannot tell from the
    // result that the lookup missed.
    if (!identifier.isEmpty())
        for (ZVAbstractSelfIdentity *identity : identities())
            if (identity->description() == identifier)
                return identity;
    return defaultIdentity();
}

QString ZSIdentityController::identityUUIDOf(const ZVAbstractSelfIdentity *identity)
{
    // An identity without this property yields an invalid variant, and its description then serves
    // as the UUID.
    const QVariant v = identity->property("identityUUID");
    return v.isValid() ? v.toString() : identity->description();
}

ZVAbstractSelfIdentity *ZSIdentityController::identityWithIdentityUUID(const QString &identityUUID) const
{
    // The last match wins, while identityForID() takes the first. No match gives null here, not
    // the default identity.
    ZVAbstractSelfIdentity *found = nullptr;
    for (ZVAbstractSelfIdentity *identity : identities())
        if (identityUUIDOf(identity) == identityUUID)
            found = identity;
    return found;
}

void ZSIdentityController::addIdentity(ZVAbstractSelfIdentity *identity)
{
    if (!identity)
        return;
    // Descriptions act as keys: the identity listed first keeps its description, and a later one
    // with the same description is ignored.
    for (ZVAbstractSelfIdentity *listed : identities())
        if (listed == identity || listed->description() == identity->description())
            return;
    ZVAbstractIdentityController::addIdentity(identity);
}

void ZSIdentityController::removeIdentityWithDescription(const QString &identifier)
{
    // Positions are collected first and removed in one call, because removing inside the loop
    // would shift the rest. With matches at 1 and 3, taking out 1 would move the other to 2.
    RBIndexSet doomed;
    for (qsizetype i = 0; i < identities().size(); ++i)
        if (identities().at(i)->description() == identifier)
            doomed.addIndex(quint64(i));
    if (!doomed.isEmpty())
        removeIdentitiesAtLocations(doomed);
}

bool ZSIdentityController::save()
{
    const QString path = filePath();
    // The file is looked for again at each save. Once it is gone the block is lifted for good, and
    // both outcomes are announced through didSave.
    if (m_writeBlocked && QFileInfo::exists(path)) {
        ZVStoredList::report(QStringLiteral("Identities not saved: the unreadable file %1 could not be moved aside").arg(path));
        Q_EMIT didSave(false);
        return false;
    }
    m_writeBlocked = false;
    QString error;
    const bool ok = ZVStoredList::write(path, ZVStoredList::rootList(identities()), &error);
    if (!ok)
        qCWarning(lcIdentities).noquote() << "Could not save identities." << error;
    Q_EMIT didSave(ok);
    return ok;
}

std::optional<QList<ZVAbstractSelfIdentity *>>
ZSIdentityController::replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries)
{
    // Gives one identity per dictionary in the same order, without adding them to the list. The
    // result always holds a value, even if that is an empty list.
    QList<ZVAbstractSelfIdentity *> out;
    for (const QVariant &v : dictionaries) {
        ZVAbstractSelfIdentity *identity = makeIdentity();
        identity->initWithDictionary(v.toMap());
        out.append(identity);
    }
    return out;
}
