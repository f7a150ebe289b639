// The connection's part in FiSH: where an agreed key lands.
#include "agent/engine/connection/TQConnection.h"

#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"

ZVAbstractChannel *TQConnection::addQueryWithName(const QString &nickname, const QString &blowfishKey)
{
    ZVAbstractChannel *query = queryWithName(nickname);
    if (!query)
        return ZVChannelMaker::sharedInstance()->newQueryWithNicknameBlowfishKeyOnConnectionSelect(nickname, blowfishKey,
                                                                                                   this, false);
    if (!blowfishKey.isEmpty()) {
        // A key is never dropped for want of settings to hold it.
        ZVAbstractAdvancedSettings *settings = query->advancedSettings();
        if (!settings) {
            settings = ZVAdvancedSettings::advancedSettingsForObject(query);
            query->setAdvancedSettings(settings);
        }
        settings->setBlowfishKey(blowfishKey);
        settings->setBlowfishEnabled(true);
    }
    return query;
}
