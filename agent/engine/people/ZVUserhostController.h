#pragma once
// A colour number (1 to 20) per userhost for the chat view, handed out in
// order of first appearance. A user name's "~" and any prefix ending in "="
// are folded away, and letter case is ignored, so the same person keeps the
// same colour. The table is emptied when it reaches kMaxKeys, so the agent's
// memory does not grow with every user it ever sees. Main thread only.

#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QString>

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
    qsizetype count() const { return m_userhosts.size(); }

private:
    // By a fingerprint of the folded userhost (seeded per process) rather
    // than its text, with the colour as a number: an entry per user seen,
    // tens of thousands on large networks, then takes a few bytes. Two users
    // whose fingerprints met would merely share a colour, as every twentieth
    // user does anyway.
    QHash<size_t, quint8> m_userhosts;
};
