#pragma once
// One copy of a text that many objects hold alike. Host names repeat across
// the members of a chat (a network's cloak, a provider's address): 10,000
// members kept 10,000 copies of a few hundred names. The pool only hands out
// an equal text already held; it never changes a value. It is emptied with
// the heap's release after a flood and when it reaches kMaxTexts, so it does
// not keep texts that nothing else holds. Main thread only: elsewhere, and
// before the application exists, the text comes back as it is.

#include <QString>

namespace ZVSharedTexts {

constexpr qsizetype kMaxTexts = 20000;

// An equal text from the pool (the text itself when the pool had none); an
// empty or null text is returned as it is.
QString shared(const QString &text);

// How many texts the pool holds (for tests).
qsizetype count();

} // namespace ZVSharedTexts
