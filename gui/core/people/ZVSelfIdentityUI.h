#pragma once
// The front end's twin of one of the user's own identities, with the row the
// identity lists show (avatar, real name, user name) and the texts of the
// identities editor.

#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/utilities/observing/RBRepresentation.h"

#include <QImage>

class ZVSelfIdentityUI : public ZVAbstractSelfIdentity
{
    Q_OBJECT
    Q_PROPERTY(RBRepresentation representation READ representation NOTIFY representationChanged)
    Q_PROPERTY(bool isNew READ isNew WRITE setIsNew NOTIFY isNewChanged)
    Q_PROPERTY(bool isDeleted READ isDeleted WRITE setIsDeleted NOTIFY isDeletedChanged)
    Q_PROPERTY(bool isPartiallyEdited READ isPartiallyEdited)
    Q_PROPERTY(bool isFullyEdited READ isFullyEdited)
    Q_PROPERTY(bool isIncomplete READ isIncomplete)
    Q_PROPERTY(QString nicknameSummary READ nicknameSummary)
    Q_PROPERTY(QString topText READ topText)
    Q_PROPERTY(QImage avatar READ avatar)
    Q_PROPERTY(QString observableUsername READ observableUsername WRITE setObservableUsername)
    Q_PROPERTY(QString observableRealname READ observableRealname WRITE setObservableRealname)
    Q_CLASSINFO("RBDependentKey:topText", "realname username")
    Q_CLASSINFO("RBDependentKey:nicknameSummary", "candidates")
    Q_CLASSINFO("RBDependentKey:avatar", "avatarData")
    Q_CLASSINFO("RBDependentKey:observableUsername", "username")
    Q_CLASSINFO("RBDependentKey:observableRealname", "realname")

public:
    // The row follows the user name, the real name and the avatar.
    Q_INVOKABLE ZVSelfIdentityUI();
    ~ZVSelfIdentityUI() override;

    // Null for an empty dictionary; else the twin with avatarData, username,
    // realname, isDefault and the candidates set in that order.
    static ZVSelfIdentityUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    std::optional<QList<ZVAbstractNickCandidate *>> replacementObjectsForCandidateDictionaries(
        const QVariantList &dictionaries) override;

    RBRepresentation representation() const { return m_representation; }
    void updateRepresentation();

    bool isNew() const { return m_isNew; }
    void setIsNew(bool isNew) { setKeyValue(m_isNew, isNew, &ZVSelfIdentityUI::isNewChanged); }
    bool isDeleted() const { return m_isDeleted; }
    void setIsDeleted(bool isDeleted) { setKeyValue(m_isDeleted, isDeleted, &ZVSelfIdentityUI::isDeletedChanged); }
    bool isPartiallyEdited() const { return !realname().isEmpty() || !username().isEmpty(); }
    bool isFullyEdited() const { return !realname().isEmpty() && !username().isEmpty(); }
    bool isIncomplete() const { return isPartiallyEdited() && !isFullyEdited(); }

    // "Click here to edit", the one candidate's nickname, or "N nicknames".
    QString nicknameSummary() const;
    // "New Identity", "real name (user name)", or the real name.
    QString topText() const;
    // The picture in avatarData (PNG or another image format); null when
    // there is none or it cannot be read.
    QImage avatar() const;

    // The editor's setters: the value goes to the agent.
    QString observableUsername() const { return username(); }
    void setObservableUsername(const QString &username);
    QString observableRealname() const { return realname(); }
    void setObservableRealname(const QString &realname);

    // Asks the agent to remove the identity; false (nothing sent) for a new one.
    bool deleteIdentity();

    void nilify() override;
    // Only the model's keys cross.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

Q_SIGNALS:
    void representationChanged();
    void isNewChanged();
    void isDeletedChanged();

private:
    RBRepresentation m_representation;
    mutable QImage m_avatar;
    mutable QByteArray m_avatarSource;
    mutable bool m_avatarRead = false;
    bool m_isNew = false;
    bool m_isDeleted = false;
};
