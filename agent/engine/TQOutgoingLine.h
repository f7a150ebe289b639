#pragma once
// The base of typed commands ("OutgoingLine" itself sends the typed line
// unchanged and shows nothing). The line's person is the user's own person
// on the connection.

#include "agent/engine/TQAgentLine.h"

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
};
