#pragma once
// The base of received events: identifies the sender among the
// connection's persons, adds the sender's nickname, user, host and colour to
// the display form, and plays the line's sound and posts its alert once, for
// the first receiving chat that does not mute sounds.

#include "agent/engine/lines/TQAgentLine.h"

#include <optional>

class ZVAbstractChannel;

struct TQAlert
{
    QString title;
    QString text;
    ZVAbstractChannel *chat = nullptr;
};

class TQIncomingLine : public TQAgentLine
{
    Q_OBJECT
public:
    TQIncomingLine();

    bool isIncoming() const override { return true; }
    void identify() override;
    // An event sound number, or -1 for none.
    virtual int sound() { return -1; }
    void display() override;
    virtual std::optional<TQAlert> alert() { return std::nullopt; }
    // Whether this line may play its sound and post its alert at all; asked
    // once, when it would. Lines a peer can send at will keep to a rate.
    virtual bool mayNotify() { return true; }

    // Makes the person for a sender no chat knows yet: (nickname, chat).
    using PersonMaker = ZVAbstractPerson *(*)(const QString &, ZVAbstractChannel *);
    static void setPersonMaker(PersonMaker maker);

protected:
    void fillDisplayValues(DisplayValues &values) override;
};
