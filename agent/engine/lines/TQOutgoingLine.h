#pragma once
// The base of typed commands ("OutgoingLine" itself sends the typed line
// unchanged and shows nothing). The line's person is the user's own person
// on the connection.

#include "agent/engine/lines/TQAgentLine.h"

class TQOutgoingLine : public TQAgentLine
{
    Q_OBJECT
public:
    TQOutgoingLine();

    void identify() override;
    bool isOutgoing() const override { return true; }
    QString command() override { return getRaw(); }
    int destination() override { return 1; }
    bool isVisible() override { return false; }

    // The checks the writers make of what lands in a middle position of a
    // line, for the commands that build their lines themselves. They throw
    // IRCException; respond() then sends nothing and says why.
    // `token` cut as the writers cut it; `refusal` (a writer's text) when
    // what is left is empty or begins with ":".
    static QString middle(const QString &token, const QString &refusal);
    // `chat` when it is a channel; else refuses the typed command, whose
    // first word names it, with "... can only be used in a channel".
    ZVAbstractChannel *requireChannel(ZVAbstractChannel *chat) const;
};
