#pragma once
// What a chat keeps about each of its members, and the nickname key of its
// member index.

#include <QString>
#include <QtGlobal>

// A nickname as the member index compares it: ignoring case (Unicode case
// folding), hashed alike without making a folded copy.
struct ZVNicknameKey
{
    QString text;
    bool operator==(const ZVNicknameKey &other) const
    {
        return text.size() == other.text.size() && text.compare(other.text, Qt::CaseInsensitive) == 0;
    }
};
size_t qHash(const ZVNicknameKey &key, size_t seed = 0) noexcept;

struct ZVMemberEntry
{
    ZVNicknameKey key; // empty when none
    qsizetype occurrences = 0; // in the chat's `users`
    // Ascends with the place in `users` (while the chat keeps its members
    // ordered): the member's place is the count of slots taken before it.
    quint32 slot = 0;
};
