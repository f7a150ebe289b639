#pragma once
// A menu title shown as it stands: a "&" in it ("Highlights & Stars", a
// channel named "&help") is text, not the mark of a keyboard mnemonic.

#include <QString>

inline QString RBMenuText(QString title)
{
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}
