#pragma once
// Whether this program may drive other programs through the desktop's
// accessibility interface. Nothing here asks for that access, so the answer
// is always no; the class stays so that callers have one place to ask.

class RBTrustController
{
public:
    static bool isTrusted();
};
