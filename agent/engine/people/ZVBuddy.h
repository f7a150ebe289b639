#pragma once
// A buddy: a nickname on one network whose presence the agent polls. While
// the poll reports it online the buddy is linked to a made-up online person
// (setIsOn) on the last online connection to its network.

#include "agent/engine/people/ZVPseudoPerson.h"

class ZVBuddy : public ZVPseudoPerson
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name)
public:
    Q_INVOKABLE explicit ZVBuddy(QObject *parent = nullptr);
    ~ZVBuddy() override;

    // The buddy's nickname (its content).
    QString name() const { return content(); }
    QString addressBookProperty() const override { return QStringLiteral("IRC Nick"); }

    // Without a linked person: makes one with the content as nickname on the
    // last online connection to the network (none: no connection).
    void setIsOn() override;
    // With a linked person: it is no longer authenticated, and the link ends.
    void setIsOff() override;

    void addToFriends() override;
    void removeFromFriends() override;
};
