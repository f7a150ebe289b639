#pragma once
// Every question a window asks the user, in one place: alerts (with their
// buttons and the "Do not show this message again" box), folder, file and
// save panels, and the one-line text prompt. All go through the current
// RBAlertPresenter, so a scripted presenter answers them in tests.

#include "core/interface/windows/RBAlert.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ZVPrompter {

struct AlertAnswer
{
    int button = 0;          // index into the alert's buttons (0 when dismissed)
    bool suppressed = false; // the suppression box's state when the alert closed
};

AlertAnswer ask(const RBAlert &alert);
// The chosen button's index.
int alert(const QString &message, const QString &informative, const QStringList &buttons = {},
          RBAlert::Style style = RBAlert::Style::Warning);

// Where a panel given no folder starts: the Documents folder when there is
// one, else the home folder (never the program's working folder).
QString startFolder(const QString &directory);

// The chosen path(s); nothing when the user cancelled. A panel given no
// folder starts at startFolder().
std::optional<QString> chooseFolder(const QString &title, const QString &directory = {});
std::optional<QString> chooseFile(const QString &title, const QString &directory = {},
                                  const QStringList &filters = {});
QStringList chooseFiles(const QString &title, const QString &directory = {}, const QStringList &filters = {});
std::optional<QString> chooseSaveFile(const QString &title, const QString &directory = {},
                                      const QString &fileName = {}, const QStringList &filters = {});

// The typed line when ended with OK; nothing when cancelled.
std::optional<QString> askText(const QString &text, const QString &smallText, const QString &title,
                               const QString &value = {}, bool secure = false);
// One line of text asked in a window's own dialog: `runDialog` shows it and
// gives the typed line, or nothing when cancelled. A presenter set in its
// place (tests) answers the question as a text prompt instead.
std::optional<QString> askTextInDialog(const RBTextQuestion &question,
                                       const std::function<std::optional<QString>()> &runDialog);

} // namespace ZVPrompter
