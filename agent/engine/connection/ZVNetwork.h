#pragma once
// The agent's network: it makes the agent's servers (from the front end's
// dictionaries and for the front end's "add server"), compares networks by
// name and server list, and keeps the topic length the server announced.
//
// registerAgentClasses() makes ZVNetwork and ZVServer the process's network
// and server classes (networkWithName and the other class-level makers of
// the shared model then make these); the agent calls it once at start.

#include "core/model/directory/ZVAbstractNetwork.h"

class ZVServer;

class ZVNetwork : public ZVAbstractNetwork
{
    Q_OBJECT
    Q_PROPERTY(qint16 maxTopicLength READ maxTopicLength WRITE setMaxTopicLength NOTIFY maxTopicLengthChanged)

public:
    Q_INVOKABLE explicit ZVNetwork(QObject *parent = nullptr);
    ~ZVNetwork() override;

    static void registerAgentClasses();

    // One agent server per dictionary, in order. A dictionary naming a
    // server the directory already holds updates and reuses that server, so
    // an edit from the front end keeps the objects connections point to.
    std::optional<QList<ZVAbstractServer *>> replacementObjectsForServerDictionaries(
        const QVariantList &dictionaries) override;
    // A new default server of this network, appended; its wire dictionary.
    QVariantMap newServer() override;
    // Same class (or a subclass), the same name (exact) and equal servers in
    // the same order.
    bool isEqual(const QObject *other) const override;

    // TOPICLEN of the server's 005 reply; 0 when not announced. Stays in the
    // agent (the front end does not know the key).
    qint16 maxTopicLength() const { return m_maxTopicLength; }
    void setMaxTopicLength(qint16 length) { setKeyValue(m_maxTopicLength, length, &ZVNetwork::maxTopicLengthChanged); }
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

Q_SIGNALS:
    void maxTopicLengthChanged();

private:
    qint16 m_maxTopicLength = 0;
};
