#pragma once
// The agent's list of the user's own identities, kept in
// "Identities.zvrData". It always has a default identity to give a
// connection that has none: with no usable file, start-up makes one (and
// saves it). The list is saved at most two seconds after a change of the
// list or of an identity's stored keys, with every connection save and at
// quit.

#include "agent/services/lists/ZVSaveDeadline.h"
#include "core/model/directory/ZVAbstractIdentityController.h"

#include <functional>

class ZSIdentityController : public ZVAbstractIdentityController
{
    Q_OBJECT

public:
    static inline const QString FileName = QStringLiteral("Identities.zvrData");
    using IdentityFactory = std::function<ZVAbstractSelfIdentity *()>;

    // Reads the file; with no identity read, makes the default one.
    explicit ZSIdentityController(QObject *parent = nullptr);
    ~ZSIdentityController() override;

    // The one made last (the process's), or null.
    static ZSIdentityController *shared();

    // The class new identities are made of (ZVSelfIdentity when none is set).
    static void setIdentityFactory(IdentityFactory factory);
    static ZVAbstractSelfIdentity *makeIdentity();

    // The last identity marked default, else the first, else a new one
    // (added to the list).
    ZVAbstractSelfIdentity *defaultIdentity();
    // The identity with that UUID; the default identity when none matches.
    ZVAbstractSelfIdentity *identityForID(const QString &identifier);
    // The last identity whose identityUUID equals the text; none otherwise.
    ZVAbstractSelfIdentity *identityWithIdentityUUID(const QString &identityUUID) const;
    // Appends unless an equal identity (same UUID) is listed.
    void addIdentity(ZVAbstractSelfIdentity *identity) override;
    Q_INVOKABLE void removeIdentityWithDescription(const QString &identifier);
    // Writes "Identities.zvrData"; false when it could not.
    bool save();
    QString filePath() const;

    std::optional<QList<ZVAbstractSelfIdentity *>>
    replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries) override;

    bool isWriteBlocked() const { return m_writeBlocked; }

    // The identity's stable "identityUUID" (the agent's self identity keeps
    // one); its own identifier for classes without it.
    static QString identityUUIDOf(const ZVAbstractSelfIdentity *identity);

    // The deadline of the save after a change (tests shorten it).
    ZVSaveDeadline &saveDeadline() { return m_deadline; }

Q_SIGNALS:
    // After every save attempt.
    void didSave(bool ok);

protected:
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;

private:
    // Follows the stored keys of every identity and nickname candidate.
    void watchIdentities();

    ZVSaveDeadline m_deadline;
    bool m_writeBlocked = false;
};
