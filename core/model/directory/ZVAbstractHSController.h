#pragma once
// The highlights-and-stars list, one per process under the fixed identifier
// "HSController": every chat line (message record) that highlighted the user
// and every line the user starred, across all chats.
//
// The two lists are not mirrored by key changes (no key of this class
// crosses): the agent's subclass runs each of the four operations and then
// calls the same operation with the same records on its twin, and sends the
// whole lists (setHighlights / setStars) when a front end attaches. The six
// operations are callable from the twin.
//
// Records are dictionaries; anything else given to the list operations is
// dropped. A removal takes out every stored record equal to one of the given
// ones (same keys, equal values).

#include "core/link/RBIndexSet.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QVariantList>

class ZVAbstractHSController : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(QVariantList highlights READ highlights WRITE setHighlights NOTIFY highlightsChanged)
    Q_PROPERTY(QVariantList stars READ stars WRITE setStars NOTIFY starsChanged)

public:
    static inline const QString StaticUUID = QStringLiteral("HSController");

    // Both lists empty.
    explicit ZVAbstractHSController(QObject *parent = nullptr);
    ~ZVAbstractHSController() override;

    // Appends the records (announced as one insertion).
    virtual void addStars(const QVariantList &records);
    // Removes every stored record equal to one of the given ones (announced
    // as one removal; nothing when none is stored).
    virtual void removeStars(const QVariantList &records);
    virtual void addHighlights(const QVariantList &records);
    virtual void removeHighlights(const QVariantList &records);

    QVariantList highlights() const { return m_highlights; }
    // Replaces the whole list (announced as a setting).
    void setHighlights(const QVariantList &records);
    QVariantList stars() const { return m_stars; }
    void setStars(const QVariantList &records);

    // Indexed accessors: each change is announced as such.
    Q_INVOKABLE int countOfHighlights() const { return int(m_highlights.size()); }
    Q_INVOKABLE QVariantList highlightsAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertHighlightsAtIndexes(const QVariantList &records, const RBIndexSet &indexes);
    Q_INVOKABLE void removeHighlightsAtIndexes(const RBIndexSet &indexes);
    Q_INVOKABLE int countOfStars() const { return int(m_stars.size()); }
    Q_INVOKABLE QVariantList starsAtIndexes(const RBIndexSet &indexes) const;
    Q_INVOKABLE void insertStarsAtIndexes(const QVariantList &records, const RBIndexSet &indexes);
    Q_INVOKABLE void removeStarsAtIndexes(const RBIndexSet &indexes);

    // Nothing crosses by key changes.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

Q_SIGNALS:
    void highlightsChanged();
    void starsChanged();

private:
    void append(QVariantList &list, const QString &key, const QVariantList &records);
    void removeEqual(QVariantList &list, const QString &key, const QVariantList &records);
    void insertAt(QVariantList &list, const QString &key, const QVariantList &records, const RBIndexSet &indexes);
    void removeAt(QVariantList &list, const QString &key, const RBIndexSet &indexes);
    void replaceAll(QVariantList &list, const QVariantList &records, void (ZVAbstractHSController::*notify)());

    QVariantList m_highlights;
    QVariantList m_stars;
};
