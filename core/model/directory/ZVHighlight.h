#pragma once
// One highlight word: a line is a highlight when the word occurs in it as a
// whole word (between blanks or line ends), with any run of punctuation
// directly around it, or in the plural with a final "s". The word is
// expression text: it goes into the eight patterns unchanged, so its own
// regular-expression characters keep their meaning (callers that mean a
// literal text escape it first). The expressions are case-insensitive, run
// under the regex wrapper's match limits, and follow the content at once:
// on every change, when read from an archive and when set by key.
//
// Not a mirrored object: it crosses the link only inside its owner's
// dictionary, as {"content": word}. Archive key: "content".

#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/storage/RBCoder.h"
#include "core/utilities/text/TQRegex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class ZVHighlight : public RBObservable, public RBCoding
{
    Q_OBJECT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)

public:
    // The bracket expression of the 24 punctuation characters that may stand
    // directly around the word (31 characters of pattern text).
    static const QString PunctuationClass;

    Q_INVOKABLE explicit ZVHighlight(QObject *parent = nullptr);
    explicit ZVHighlight(const QString &content, QObject *parent = nullptr);
    ~ZVHighlight() override;

    // Unset (null) at creation.
    QString content() const { return m_content; }
    void setContent(const QString &content);
    // One expression per pattern that compiles, in pattern order; empty for
    // an unset or empty word.
    const QList<TQRegex> &expressions() const { return m_expressions; }
    // Rebuilds the expressions from the content.
    void generateExpressions();

    // The eight pattern texts for `word` (empty for an empty word): whole
    // word at the line's start or after a blank, up to the line's end or a
    // blank (1-4), then the same with a plural "s" after optional
    // punctuation (5-8).
    static QStringList patternsForWord(const QString &word);
    // The keyed archive of a list of highlights made from `words` (the "globalHighlights" value).
    static QByteArray archivedWords(const QStringList &words);

    // Whether one of the expressions finds a match anywhere in `text`.
    bool matchesString(const QString &text) const;

    // {"content": word} when the word is set, else an empty dictionary.
    QVariantMap dictionary() const;
    // A word from its wire form (unset without "content").
    static ZVHighlight *highlightWithDictionary(const QVariantMap &dictionary, QObject *parent = nullptr);

    // --- archives -------------------------------------------------------------
    QString className() const override { return QStringLiteral("ZVHighlight"); }
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;

Q_SIGNALS:
    void contentChanged();

private:
    QString m_content;
    QList<TQRegex> m_expressions;
    // For a word of literal text only: the eight patterns as one expression
    // (the same lines match), searched once instead of eight times.
    std::optional<TQRegex> m_combined;
};
