#pragma once
// The front end's twin of one network of the agent's network directory, with
// the texts and edit states the new-connection editor shows.

#include "core/model/directory/ZVAbstractNetwork.h"

class ZVNetworkUI : public ZVAbstractNetwork
{
    Q_OBJECT
    Q_PROPERTY(quint64 importance READ importance)
    Q_PROPERTY(QString oneLineShortDescription READ oneLineShortDescription)
    Q_PROPERTY(QString shortDescription READ shortDescription)
    Q_PROPERTY(QString topText READ topText)
    Q_PROPERTY(bool isNew READ isNew WRITE setIsNew NOTIFY isNewChanged)
    Q_PROPERTY(bool isDeleted READ isDeleted WRITE setIsDeleted NOTIFY isDeletedChanged)
    Q_PROPERTY(bool isChanged READ isChanged WRITE setIsChanged NOTIFY isChangedChanged)
    Q_PROPERTY(bool isPartiallyEdited READ isPartiallyEdited)
    Q_PROPERTY(bool isFullyEdited READ isFullyEdited)
    Q_PROPERTY(bool isIncomplete READ isIncomplete)
    Q_PROPERTY(QString observableName READ observableName WRITE setObservableName)
    Q_PROPERTY(qint32 observableAuthService READ observableAuthService WRITE setObservableAuthService)
    Q_CLASSINFO("RBDependentKey:topText", "name isNew")
    Q_CLASSINFO("RBDependentKey:importance", "servers isNew isCustom")
    Q_CLASSINFO("RBDependentKey:shortDescription", "isNew name servers")
    Q_CLASSINFO("RBDependentKey:oneLineShortDescription", "shortDescription")
    Q_CLASSINFO("RBDependentKey:observableName", "name")
    Q_CLASSINFO("RBDependentKey:observableAuthService", "authService")

public:
    // The network the picker puts above the others with its servers' count.
    static inline const QString FavouredNetworkName = QStringLiteral("Hollowmere");
    static constexpr double RehashDelaySeconds = 0.5;

    Q_INVOKABLE ZVNetworkUI() = default;
    ~ZVNetworkUI() override;

    // Null for an empty dictionary; else the twin with its servers, name,
    // authService and isCustom set in that order.
    static ZVNetworkUI *createCounterpartFromDictionary(const QVariantMap &dictionary);

    std::optional<QList<ZVAbstractServer *>> replacementObjectsForServerDictionaries(
        const QVariantList &dictionaries) override;

    // Sort weight in the network picker: new 10000, custom 9999, the favoured
    // network 3, else the number of servers.
    quint64 importance() const;
    // The first two distinct server addresses and a count of the others, one
    // per line.
    QString shortDescription() const;
    QString oneLineShortDescription() const;
    QString topText() const;

    bool isNew() const { return m_isNew; }
    void setIsNew(bool isNew) { setKeyValue(m_isNew, isNew, &ZVNetworkUI::isNewChanged); }
    bool isDeleted() const { return m_isDeleted; }
    void setIsDeleted(bool isDeleted) { setKeyValue(m_isDeleted, isDeleted, &ZVNetworkUI::isDeletedChanged); }
    bool isChanged() const { return m_isChanged; }
    void setIsChanged(bool isChanged) { setKeyValue(m_isChanged, isChanged, &ZVNetworkUI::isChangedChanged); }

    bool isPartiallyEdited() const;
    bool isFullyEdited() const;
    bool isIncomplete() const { return isPartiallyEdited() && !isFullyEdited(); }

    // The editor's setters: the value goes to the agent; a new name makes
    // every connection ask the agent to rehash its network half a second later.
    QString observableName() const { return name(); }
    void setObservableName(const QString &name);
    qint32 observableAuthService() const { return authService(); }
    void setObservableAuthService(qint32 service);

    // Only the model's keys cross.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

Q_SIGNALS:
    void isNewChanged();
    void isDeletedChanged();
    void isChangedChanged();

private:
    bool hasServerAddress() const;

    bool m_isNew = false;
    bool m_isDeleted = false;
    bool m_isChanged = false;
};
