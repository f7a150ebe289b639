#pragma once
// The front end's twin of one entry of a channel's ban list.

#include "core/model/chats/ZVAbstractBan.h"

class ZVBanUI : public ZVAbstractBan
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVBanUI() = default;

    // Null for an empty dictionary; else the twin with mask, banner and
    // date (seconds since 1970 on the wire).
    static ZVBanUI *createCounterpartFromDictionary(const QVariantMap &dictionary);
};
