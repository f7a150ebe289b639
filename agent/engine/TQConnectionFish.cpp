// The connection's part in FiSH: where an agreed key lands.
#include "agent/engine/TQConnection.h"

#include "agent/engine/ZVAdvancedSettings.h"
#include "agent/engine/ZVChannelMaker.h"
#include "core/model/ZVAbstractAdvancedSettings.h"
#include "core/model/ZVAbstractChannel.h"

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
