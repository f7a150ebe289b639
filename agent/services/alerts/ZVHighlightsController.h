#pragma once
// Decides whether a received message is a highlight: its clear text (at
// least 2 characters, lowercased) holds one of the global highlight words,
// one of its connection's or its chat's words, or (with "highlightNick") the
// own nickname on that connection taken literally. A preference observer of
// "globalHighlights" (a keyed archive of ZVHighlight words) and
// "highlightNick".
//
// Word expressions are compiled once, when a word is set; the nickname's are
// kept per connection and compiled again only when that nickname changes.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"
#include "core/utilities/text/TQRegex.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVHighlight;

class ZVHighlightsController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVHighlightsController(QObject *parent = nullptr);
    ~ZVHighlightsController() override;
    static ZVHighlightsController *shared();

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // The highlight test of a received message's text in `chat` on
    // `connection` (either may be null).
    bool matchesHighlight(const QString &text, ZVAbstractChannel *chat, ZVAbstractConnection *connection);
    // True as soon as one expression, in order, finds a match in `text`.
    static bool findInString(const QString &text, const QList<TQRegex> &expressions);

    // The global words (owned here).
    QList<ZVHighlight *> highlights() const { return m_highlights; }
    void setHighlights(const QList<ZVHighlight *> &highlights);
    bool highlightNick() const { return m_highlightNick; }
    void setHighlightNick(bool on) { m_highlightNick = on; }

    // The archive form of a list of words (what "globalHighlights" holds).
    static QByteArray archivedWords(const QStringList &words);
    // How often own-nickname expressions were compiled so far.
    quint64 nicknameCompilations() const { return m_nicknameCompilations; }

private:
    struct NickExpressions
    {
        QPointer<QObject> connection;
        QString nickname;
        std::shared_ptr<ZVHighlight> word;
    };
    const ZVHighlight *nicknameWord(ZVAbstractConnection *connection);
    static bool matchesWords(const QString &text, const QVariantList &words);

    QList<ZVHighlight *> m_highlights;
    bool m_highlightNick = true;
    QHash<const QObject *, NickExpressions> m_nickWords;
    quint64 m_nicknameCompilations = 0;
};
