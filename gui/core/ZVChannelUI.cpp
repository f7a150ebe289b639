/*
 * Builds the twin of a chat from the agent's dictionary and converts the nested lists for users,
 * bans and settings into twins of their own. The factory picks the class, fills in the settings
 * and plain values, then sets the connection, the users and finally the lines. The setters and the
 * user hook can also replace those parts on an existing chat.
 */
#include "gui/core/ZVChannelUI.h"

#include "gui/core/ZVAdvancedSettingsUI.h"
#include "gui/core/ZVBanUI.h"
#include "gui/core/ZVConsoleUI.h"
#include "gui/core/ZVCounterpart.h"
#include "gui/core/ZVPersonUI.h"
#include "gui/core/ZVQueryUI.h"

ZVChannelUI *ZVChannelUI::createCounterpartFromDictionary(const QVariantMap &dictionary,
                                                          ZVAbstractConnection *connection)
{
    if (dictionary.isEmpty())
        return nullptr;
    // The class follows from the flags alone.
    ZVChannelUI *chat = nullptr;
    // The query flag is tested first, so a dictionary with both flags set gives a query, not a
    // console.
    if (dictionary.value(QStringLiteral("isQuery")).toBool()) {
        chat = ZVCounterpart::forDictionary<ZVQueryUI>(dictionary);
        if (chat)
            chat->setIsDirect(dictionary.value(QStringLiteral("isDirect")).toBool());
    } else if (dictionary.value(QStringLiteral("isConsole")).toBool()) {
        chat = ZVCounterpart::forDictionary<ZVConsoleUI>(dictionary);
    } else {
        chat = ZVCounterpart::forDictionary<ZVChannelUI>(dictionary);
    }
    if (!chat)
        return nullptr;
    chat->setAdvancedSettingsDictionary(dictionary.value(QStringLiteral("advancedSettings")).toMap());
    ZVCounterpart::setKeys(chat, dictionary,
                           {"name", "password", "isConsole", "isChannel", "isQuery", "didValidateNames", "status",
                            "attributes", "unreadLines", "unreadHighlights"});
    // A missing key gives 0 here, not the member's default of 1. The value must fit 16 bits: 40000
    // would become -25536.
    chat->setImportance(qint16(dictionary.value(QStringLiteral("importance")).toInt()));
    ZVCounterpart::setKeys(chat, dictionary, {"focusAfterAdd", "index", "encoding"});
    chat->setBanlistDictionaries(dictionary.value(QStringLiteral("banlistDictionaries")).toList());
    ZVCounterpart::setKeys(chat, dictionary, {"highlights", "autoexecDictionaries", "highlightDictionaries"});
    // Set before the users, so the person twins, which are created with this chat, find its
    // connection already in place.
    chat->setConnection(connection);
    chat->setUserDictionaries(dictionary.value(QStringLiteral("userDictionaries")).toList());
    chat->importLines(dictionary.value(QStringLiteral("linesDictionary")).toMap());
    return chat;
}

std::optional<QList<ZVAbstractPerson *>> ZVChannelUI::replacementObjectsForUserDictionaries(
    const QVariantList &dictionaries)
{
    return ZVCounterpart::twins<ZVAbstractPerson>(dictionaries, [this](const QVariantMap &dictionary) {
        return ZVPersonUI::createCounterpartFromDictionary(dictionary, this);
    });
}

void ZVChannelUI::setBanlistDictionaries(const QVariantList &dictionaries)
{
    setBanlist(ZVCounterpart::twins<ZVAbstractBan>(dictionaries, &ZVBanUI::createCounterpartFromDictionary));
}

void ZVChannelUI::setAdvancedSettingsDictionary(const QVariantMap &dictionary)
{
    setAdvancedSettings(ZVAdvancedSettingsUI::createCounterpartFromDictionary(dictionary));
}

void ZVChannelUI::importLines(const QVariantMap &lines)
{
    // Both lists are replaced, not appended to; a missing key empties the one it belongs to.
    setHistory(lines.value(QStringLiteral("pastcontent")).toList());
    setContent(lines.value(QStringLiteral("content")).toList());
}
