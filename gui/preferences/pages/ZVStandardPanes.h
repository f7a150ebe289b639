#pragma once
// The preference pages that are plain forms over their owners' settings
// (Alerts, User List, Highlights, Keyboard, Miscellaneous) and the makers
// of the panes with code of their own (General, Transfers, Colors, Aliases
// & Shortcuts, Groups, AppleScript, Plug-ins). install() registers them all
// with the preferences window; the program calls it once at start-up.

#include <QByteArray>
#include <QStringList>

class QWidget;

class ZVPreferencesPane;

namespace ZVSimplePanes {

void install();

// The pages without a class of their own.
QWidget *makeAlertsView(ZVPreferencesPane *owner);
QWidget *makeUserListView(ZVPreferencesPane *owner);
QWidget *makeHighlightsView(ZVPreferencesPane *owner);
QWidget *makeKeyboardView(ZVPreferencesPane *owner);
QWidget *makeMiscellaneousView(ZVPreferencesPane *owner);

// "globalHighlights": a keyed archive of the highlight words, and back
// (an unreadable value gives no words).
QByteArray archivedHighlightWords(const QStringList &words);
QStringList highlightWordsFromArchive(const QByteArray &data);

} // namespace ZVSimplePanes
