#pragma once
// A colour number (1 to 20) per userhost for the chat view, handed out in
// order of first appearance. A user name's "~" and any prefix ending in "="
// are folded away, and letter case is ignored, so the same person keeps the
// same colour. The table is emptied when it reaches kMaxKeys, so the agent's
// memory does not grow with every user it ever sees. Main thread only.

#include "core/utilities/observing/RBSharedObject.h"

#include <QString>

#include <memory>
#include <optional>

class ZVUserhostController : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxKeys = 50000;

    Q_INVOKABLE explicit ZVUserhostController(QObject *parent = nullptr);

    static ZVUserhostController *shared() { return sharedInstance<ZVUserhostController>(); }

    // 1 ... 20, or none for a text shorter than 3 characters.
    std::optional<int> indexForUserhost(const QString &userhost);
    // The key a userhost is stored under.
    static QString normalizedUserhost(const QString &userhost);

    // How many userhosts have their colour.
    qsizetype count() const { return m_count; }

private:
    // By a fingerprint of the folded userhost (seeded per process) rather
    // than its text: an entry per user seen, tens of thousands on large
    // networks. Each entry is one word in an open table, the fingerprint's
    // high bits with the colour in the low five (never 0, so 0 marks a free
    // slot): some 10 to 13 bytes per user where a hash table's nodes took
    // about 35. Two users whose fingerprints met would merely share a
    // colour, as every twentieth user does anyway.
    void grow();
    std::unique_ptr<quint64[]> m_slots;
    qsizetype m_capacity = 0; // a power of two, or 0
    qsizetype m_count = 0;
};
