#pragma once
// The front end's twin of one chat of a connection: a channel (this class),
// a query (ZVQueryUI) or the connection's console (ZVConsoleUI).

#include "core/model/ZVAbstractChannel.h"

class ZVChannelUI : public ZVAbstractChannel
{
    Q_OBJECT
public:
    Q_INVOKABLE ZVChannelUI() = default;

    // Null for an empty dictionary; else the twin of the class the flags
    // name (query, console, else channel), filled from the dictionary, with
    // its members, the connection and its lines.
    static ZVChannelUI *createCounterpartFromDictionary(const QVariantMap &dictionary, ZVAbstractConnection *connection);

    // Sort rank among a connection's chats, as the agent sends it.
    qint16 importance() const override { return m_importance; }
    void setImportance(qint16 importance) { m_importance = importance; }

    std::optional<QList<ZVAbstractPerson *>> replacementObjectsForUserDictionaries(
        const QVariantList &dictionaries) override;
    void setBanlistDictionaries(const QVariantList &dictionaries) override;
    void setAdvancedSettingsDictionary(const QVariantMap &dictionary) override;

protected:
    // The message records of "linesDictionary": "pastcontent" is the history,
    // "content" the live lines.
    virtual void importLines(const QVariantMap &lines);

private:
    qint16 m_importance = 1;
};
