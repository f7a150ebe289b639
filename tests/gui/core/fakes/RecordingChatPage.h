/*
 * Implements the chat page interface without drawing anything. Commands become text lines in one
 * list, while queries are answered from plain fields or fixed values. Appended records are also
 * kept whole, so a test can check both the order of calls and the data passed. The console and
 * query setters and the bridge setter leave no line.
 */
#pragma once
// A chat page that records what the chat asks of it, one line per call
// ("scrollToPost L1", "showHintBox Alpha|irc.alpha.test|alice|"), for tests
// of chats that need no web engine.

#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QStringList>
#include <QVariant>

class RecordingChatPage : public ZVChatPageSink
{
public:
    // Grows in call order and is not cleared here, so a test interested in one step has to clear
    // it or compare from a known size.
    QStringList calls;
    // Every record appended, in order.
    QVariantList appended;

    // A page on screen has a view (none by default); whether its reader
    // follows the newest line is set by the test.
    QWidget *view = nullptr;
    bool followingNewest = false;

    QWidget *widget() override { return view; }
    bool isFollowingNewest() const override { return followingNewest; }
    bool isConsole() const override { return m_console; }
    // Kept for isConsole to report back; a new page is neither console nor query.
    void setIsConsole(bool console) override { m_console = console; }
    bool isQuery() const override { return m_query; }
    void setIsQuery(bool query) override { m_query = query; }
    void loadStyle() override { calls << QStringLiteral("loadStyle"); }
    void loadStyleWithName(const QString &name) override { calls << QStringLiteral("loadStyleWithName ") + name; }
    void loadPlainStyle() override { calls << QStringLiteral("loadPlainStyle"); }
    // Ready from construction, whether or not a style was loaded or notifyLoaded was called.
    bool isPageReady() const override { return true; }
    // The callback runs before this returns, so callers see their answer synchronously, as an
    // empty string.
    void code(std::function<void(const QString &)> done) override { done(QString()); }
    void text(std::function<void(const QString &)> done) override { done(QString()); }
    void appendMessage(const QVariantMap &record) override
    {
        // Only the msgID goes into the line; the full record is in appended.
        calls << QStringLiteral("appendMessage ") + id(record);
        appended.append(record);
    }
    // The batch and its scroll as two entries.
    void appendMessages(const QVariantList &records, bool ignoringPosition) override
    {
        // Two records with ignoringPosition false give "appendMessages 2" and then
        // "scrollToBottom". The second line reads the same as a direct scrollToBottom call, so a
        // count of it includes both.
        calls << QStringLiteral("appendMessages %1").arg(records.size());
        calls << (ignoringPosition ? QStringLiteral("scrollToBottomIgnoringPosition") : QStringLiteral("scrollToBottom"));
        // Adds the records one by one, not the list as a single entry, so appended has the same
        // shape as after single appends.
        appended += records;
    }
    void removeMessage(const QVariantMap &record) override { calls << QStringLiteral("removeMessage ") + id(record); }
    void removeMessages(const QVariantList &records) override
    {
        // Records how many were removed, not which ones.
        calls << QStringLiteral("removeMessages %1").arg(records.size());
    }
    void deleteFirstMessage() override { calls << QStringLiteral("deleteFirstMessage"); }
    void insertBreakNow() override { calls << QStringLiteral("insertBreakNow"); }
    void removeBreak() override { calls << QStringLiteral("removeBreak"); }
    void insertBreakNext() override { calls << QStringLiteral("insertBreakNext"); }
    void cancelInsertBreakNext() override { calls << QStringLiteral("cancelInsertBreakNext"); }
    // Stays false even after insertBreakNext, which is only recorded.
    bool isBreakPending() const override { return false; }
    void scrollToBreak() override { calls << QStringLiteral("scrollToBreak"); }
    void scrollToBottom() override { calls << QStringLiteral("scrollToBottom"); }
    void scrollToBottomIgnoringPosition() override { calls << QStringLiteral("scrollToBottomIgnoringPosition"); }
    void scrollToPost(const QString &msgID) override { calls << QStringLiteral("scrollToPost ") + msgID; }
    void markAsUnstarred(const QString &msgID) override { calls << QStringLiteral("markAsUnstarred ") + msgID; }
    void notifyLoaded() override { calls << QStringLiteral("notifyLoaded"); }
    void focusPage() override { calls << QStringLiteral("focusPage"); }
    void unfocusPage() override { calls << QStringLiteral("unfocusPage"); }
    void showHintBox(const QVariantList &values) override
    {
        QStringList texts;
        // Each value keeps its place: an empty one, or one with no text form, leaves an empty
        // field, hence the trailing bar when the last value is empty.
        for (const QVariant &value : values)
            texts << value.toString();
        calls << QStringLiteral("showHintBox ") + texts.join(QLatin1Char('|'));
    }
    void hideHintBox() override { calls << QStringLiteral("hideHintBox"); }
    void initWebView() override { calls << QStringLiteral("initWebView"); }
    // The bridge is neither kept nor called.
    void setBridge(QObject *) override {}

private:
    // A record without a msgID yields an empty string, leaving the line with just the call's name
    // and a space.
    static QString id(const QVariantMap &record) { return record.value(QStringLiteral("msgID")).toString(); }
    bool m_console = false;
    bool m_query = false;
};
