#pragma once
// The one ordered list of the user's own identities in each process, under
// the fixed identifier "IdentityController". Of its keys only "identities"
// crosses, as "identityDictionaries"; changes of the list arriving from the
// twin are applied through the three wire operations, which turn dictionaries
// into identities with the required replacementObjectsForIdentityDictionaries
// hook (the agent makes self identities, the front end counterparts).
//
// The front end removes an identity by taking the sending direction
// (startDirectingKVOCommunication), calling removeIdentity on its own list,
// whose removal then crosses, and handing the direction back.
//
// The list owns its identities (QObject children). An identity that leaves
// the list is deleted on the next event-loop pass unless a list took it back;
// hold it through a QPointer across that.

#include "core/link/RBIndexSet.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QList>

#include <optional>

class ZVAbstractSelfIdentity;

class ZVAbstractIdentityController : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantList identities READ identitiesValue NOTIFY identitiesChanged)
    Q_PROPERTY(QVariantList identityDictionaries READ identityDictionaries WRITE setIdentityDictionaries)

public:
    static inline const QString StaticUUID = QStringLiteral("IdentityController");

    // An empty list.
    explicit ZVAbstractIdentityController(QObject *parent = nullptr);
    ~ZVAbstractIdentityController() override;

    const QList<ZVAbstractSelfIdentity *> &identities() const { return m_identities; }
    QVariantList identitiesValue() const;

    // Edits that announce each change as an insertion or removal at indexes.
    // Indexes that do not fit the list change nothing.
    void insertIdentities(const QList<ZVAbstractSelfIdentity *> &identities, const RBIndexSet &indexes);
    void removeIdentitiesAtLocations(const RBIndexSet &indexes);
    // Appends (the agent's list refuses an identity it holds already).
    virtual void addIdentity(ZVAbstractSelfIdentity *identity);
    // Removes every identity equal (isEqual) to one of the given ones.
    void removeIdentities(const QList<ZVAbstractSelfIdentity *> &identities);
    void removeIdentity(ZVAbstractSelfIdentity *identity);

    // --- the wire form of the list -------------------------------------------------
    QVariantList identityDictionaries() const;
    // Replaces the whole list with the hook's identities; no result changes nothing.
    void setIdentityDictionaries(const QVariantList &dictionaries);
    void insertIdentityDictionaries(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeIdentityDictionariesAtIndexes(const RBIndexSet &indexes);
    // The receivers of list changes find these by the wire key's name.
    Q_INVOKABLE int countOfIdentityDictionaries() const { return int(m_identities.size()); }
    Q_INVOKABLE QVariantList identityDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertIdentityDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes)
    {
        insertIdentityDictionaries(dictionaries, indexes);
    }

    // Required hook: one self identity per dictionary, in order (nothing for
    // no change). The base throws ZVIPCException "Abstract method".
    virtual std::optional<QList<ZVAbstractSelfIdentity *>>
    replacementObjectsForIdentityDictionaries(const QVariantList &dictionaries);

    // Only "identities" crosses.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;
    QString replacementKeyForWiring(const QString &key) const override;

Q_SIGNALS:
    void identitiesChanged();

private:
    void replaceAllIdentities(const QList<ZVAbstractSelfIdentity *> &identities);

    QList<ZVAbstractSelfIdentity *> m_identities;
};
