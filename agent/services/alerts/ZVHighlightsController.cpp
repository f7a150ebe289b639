/*
 * Decides whether a text is a highlight, and owns the global highlight words. The settings deliver
 * the words as an archive, which is decoded into objects that replace the list through
 * setHighlights. matchesHighlight strips and lowercases the text, then tries the global words, the
 * connection's, the chat's and last the connection's nickname, stopping at the first match. The
 * nickname's expression is kept per connection until the nickname changes.
 */
#include "agent/services/alerts/ZVHighlightsController.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/text/ZVColorUtilities.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHighlights, "zerovan.agent.highlights")

RB_SHARED_CLASS(ZVHighlightsController);

namespace {
const QString kGlobalHighlights = QStringLiteral("globalHighlights");
const QString kHighlightNick = QStringLiteral("highlightNick");
} // namespace

ZVHighlightsController::ZVHighlightsController(QObject *parent) : RBSharedObject(parent) {}

ZVHighlightsController::~ZVHighlightsController() { qDeleteAll(m_highlights); }

ZVHighlightsController *ZVHighlightsController::shared()
{
    return sharedInstance<ZVHighlightsController>();
}

QByteArray ZVHighlightsController::archivedWords(const QStringList &words)
{
    return ZVHighlight::archivedWords(words);
}

QVariantMap ZVHighlightsController::defaults() const
{
    return {{kHighlightNick, true}, {kGlobalHighlights, archivedWords({})}};
}

void ZVHighlightsController::loadPreferences(const QVariantMap &values)
{
    m_highlightNick = values.value(kHighlightNick).toBool();
    // Stays empty when the data is empty or unreadable, so either case clears the current words.
    QList<ZVHighlight *> words;
    const QByteArray data = values.value(kGlobalHighlights).toByteArray();
    if (!data.isEmpty()) {
        RBKeyedUnarchiver reader;
        if (reader.decodeData(data)) {
            words = reader.rootObjectsOfClass<ZVHighlight>();
            // The words are kept; anything else the archive made is not.
            for (RBCoding *made : reader.decodedObjects()) {
                // The cast alone is not enough: a ZVHighlight that is not among the root objects
                // would have no owner, so it is deleted too.
                auto *word = dynamic_cast<ZVHighlight *>(made);
                if (!word || !words.contains(word))
                    delete made;
            }
        } else {
            qCWarning(lcHighlights).noquote() << "globalHighlights cannot be read:" << reader.error();
        }
    }
    setHighlights(words);
}

// Takes ownership of the given words. Those in both lists survive, so current pointers may be
// passed back; each pointer must occur only once, or the destructor would delete it twice.
void ZVHighlightsController::setHighlights(const QList<ZVHighlight *> &highlights)
{
    const QList<ZVHighlight *> old = m_highlights;
    m_highlights = highlights;
    for (ZVHighlight *word : old)
        if (!m_highlights.contains(word))
            delete word;
}

bool ZVHighlightsController::findInString(const QString &text, const QList<TQRegex> &expressions)
{
    for (const TQRegex &expression : expressions)
        if (expression.findInString(text))
            return true;
    return false;
}

bool ZVHighlightsController::matchesWords(const QString &text, const QVariantList &words)
{
    // Entries that do not hold a ZVHighlight are passed over.
    for (const QVariant &entry : words)
        if (auto *word = qobject_cast<ZVHighlight *>(entry.value<QObject *>()))
            if (word->matchesString(text))
                return true;
    return false;
}

const ZVHighlight *ZVHighlightsController::nicknameWord(ZVAbstractConnection *connection)
{
    const QString nickname = connection->nickname();
    if (nickname.isEmpty())
        return nullptr;
    auto found = m_nickWords.find(connection);
    // The stored connection is compared as well as the key, because a new connection can be given
    // the address of one that is gone; the old entry is then rebuilt.
    if (found != m_nickWords.end() && found->connection == connection && found->nickname == nickname)
        return found->word.get();
    // The sweep runs only when an entry has to be added; a changed nickname overwrites its entry
    // in place.
    if (found == m_nickWords.end()) {
        // Entries of connections that are gone make room first.
        for (auto it = m_nickWords.begin(); it != m_nickWords.end();)
            it = it->connection ? std::next(it) : m_nickWords.erase(it);
        found = m_nickWords.insert(connection, NickExpressions{});
    }
    found->connection = connection;
    found->nickname = nickname;
    // Lowercased because matchesHighlight tests lowercased text, and escaped because nicknames may
    // hold characters such as [ and | that have a meaning in a pattern.
    found->word = std::make_shared<ZVHighlight>(IRCStringExtensions::escapedPattern(nickname.toLower()));
    ++m_nicknameCompilations;
    return found->word.get();
}

bool ZVHighlightsController::matchesHighlight(const QString &text, ZVAbstractChannel *chat,
                                              ZVAbstractConnection *connection)
{
    const QString clear = ZVColorUtilities::strippedString(text);
    // Measured after the stripping, so formatting codes around a single letter do not make the
    // text long enough to match.
    if (clear.size() < 2)
        return false;
    const QString lowered = clear.toLower();
    for (const ZVHighlight *word : std::as_const(m_highlights))
        if (word->matchesString(lowered))
            return true;
    if (connection && matchesWords(lowered, connection->highlights()))
        return true;
    if (chat && matchesWords(lowered, chat->highlights()))
        return true;
    // Comes last, as it may have to compile an expression. An empty nickname gives no word and so
    // no match.
    if (m_highlightNick && connection)
        if (const ZVHighlight *own = nicknameWord(connection))
            return own->matchesString(lowered);
    return false;
}
