#pragma once
// A front end without an agent holding one connection with one channel of the
// given members, for the benchmarks of a shown chat's own work.

#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QVariantList>

struct BenchChannel
{
    ZCConnectionController *controller = nullptr;
    ZVChannelUI *chat = nullptr;
};

inline BenchChannel makeBenchChannel(const QString &tag, const QVariantList &members)
{
    BenchChannel made;
    made.controller = new ZCConnectionController();
    ZVUIGlobals::setConnectionController(made.controller);
    auto *connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(tag + QStringLiteral("-conn"));
    connection->setNickname(QStringLiteral("me"));
    made.controller->setConnections({connection});
    made.chat = ZVChannelUI::createCounterpartFromDictionary(
        {{QStringLiteral("description"), tag + QStringLiteral("-chat")},
         {QStringLiteral("name"), QStringLiteral("#big")},
         {QStringLiteral("isChannel"), true},
         {QStringLiteral("status"), 2},
         {QStringLiteral("userDictionaries"), members}},
        connection);
    connection->setChannels({made.chat});
    return made;
}
