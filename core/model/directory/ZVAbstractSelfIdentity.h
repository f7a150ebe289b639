#pragma once
// The user's own identity as set in the preferences: user name, real name, an
// avatar picture and the ordered nickname candidates the agent tries. A self
// identity has no nickname of its own (the nickname in use lives on the
// connection): its nickname accessors only log.
//
// The candidate list crosses the link as "candidateDictionaries" (each
// candidate's wire dictionary). Changes of the list arriving from the twin are
// applied through the three wire operations (whole list, insertion, removal),
// which turn dictionaries into candidates with the class's
// replacementObjectsForCandidateDictionaries hook (required: the front end
// makes counterparts there).
//
// The identity owns its candidates (QObject children). A candidate that
// leaves the list is deleted on the next event-loop pass unless a list took
// it back; hold it through a QPointer across that.

#include "core/model/directory/ZVAbstractIdentity.h"

#include <QByteArray>
#include <QList>

#include <optional>

class ZVAbstractNickCandidate;

class ZVAbstractSelfIdentity : public ZVAbstractIdentity
{
    Q_OBJECT
    Q_PROPERTY(QVariantList candidates READ candidatesValue NOTIFY candidatesChanged)
    Q_PROPERTY(QVariantList candidateDictionaries READ candidateDictionaries WRITE setCandidateDictionaries)
    Q_PROPERTY(QByteArray avatarData READ avatarData WRITE setAvatarData NOTIFY avatarDataChanged)
    Q_PROPERTY(bool isDefault READ isDefault WRITE setIsDefault NOTIFY isDefaultChanged)

public:
    // An empty candidate list and the default avatar.
    Q_INVOKABLE explicit ZVAbstractSelfIdentity(QObject *parent = nullptr);
    ~ZVAbstractSelfIdentity() override;

    // The bundled generic user picture (PNG, 128 x 128): resources
    // images/user.png, read once; empty when it is missing.
    static QByteArray defaultAvatarData();

    // --- nickname: a self identity has none ------------------------------------
    QString nickname() const override;        // logs, answers nothing
    void setNickname(const QString &) override; // logs, changes nothing

    // --- candidates --------------------------------------------------------------
    const QList<ZVAbstractNickCandidate *> &candidates() const { return m_candidates; }
    QVariantList candidatesValue() const;
    // Edits that announce each change as an insertion or removal at indexes.
    // Indexes that do not fit the list change nothing.
    void insertCandidates(const QList<ZVAbstractNickCandidate *> &candidates, const RBIndexSet &indexes);
    void removeCandidatesAtLocations(const RBIndexSet &indexes);
    void addCandidate(ZVAbstractNickCandidate *candidate);
    // Removes every candidate equal (isEqual) to one of the given ones.
    void removeCandidates(const QList<ZVAbstractNickCandidate *> &candidates);
    void removeCandidate(ZVAbstractNickCandidate *candidate);

    // A new candidate's wire dictionary: empty here; the agent makes a default
    // candidate, appends it and answers its dictionary. The front end calls
    // it on its counterpart and takes the result from the return handler.
    virtual QVariantMap newCandidate();

    // --- the wire form of the list -------------------------------------------------
    QVariantList candidateDictionaries() const;
    // Replaces the whole list with the hook's candidates; no result changes nothing.
    void setCandidateDictionaries(const QVariantList &dictionaries);
    void insertCandidateDictionaries(const QVariantList &dictionaries, const RBIndexSet &indexes);
    Q_INVOKABLE void removeCandidateDictionariesAtIndexes(const RBIndexSet &indexes);
    // The receivers of list changes find these by the wire key's name.
    Q_INVOKABLE int countOfCandidateDictionaries() const { return int(m_candidates.size()); }
    Q_INVOKABLE QVariantList candidateDictionariesAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertCandidateDictionariesAtIndexes(const QVariantList &dictionaries, const RBIndexSet &indexes)
    {
        insertCandidateDictionaries(dictionaries, indexes);
    }

    // Required hook: one candidate per dictionary, in order (nothing for no
    // change). The base throws ZVIPCException "Abstract method".
    virtual std::optional<QList<ZVAbstractNickCandidate *>>
    replacementObjectsForCandidateDictionaries(const QVariantList &dictionaries);

    // --- other keys ------------------------------------------------------------------
    QByteArray avatarData() const { return m_avatarData; }
    void setAvatarData(const QByteArray &data);
    bool isDefault() const { return m_isDefault; }
    void setIsDefault(bool isDefault);

    // "user (real name), nicknames: (nick1, nick2)".
    QString printableDescription() const;
    // Same class (or a subclass of it), equal user and real names (an unset
    // text equals nothing) and equal candidate lists; every identity equals
    // itself.
    bool isEqual(const QObject *other) const override;

    bool isSelfIdentity() const override { return true; }
    void nilify() override;
    // The identity's dictionary (without "nickname"), "avatarData" when set
    // and "candidateDictionaries".
    QVariantMap dictionary() const override;
    QString replacementKeyForWiring(const QString &key) const override;

    // The identity's keys, then "avatarData", "candidates" and "isDefault".
    // A record without "avatarData" or "candidates" keeps the defaults.
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

Q_SIGNALS:
    void candidatesChanged();
    void avatarDataChanged();
    void isDefaultChanged();

private:
    void replaceAllCandidates(const QList<ZVAbstractNickCandidate *> &candidates);
    void adopt(ZVAbstractNickCandidate *candidate);

    QList<ZVAbstractNickCandidate *> m_candidates;
    QByteArray m_avatarData;
    bool m_isDefault = false;
};
