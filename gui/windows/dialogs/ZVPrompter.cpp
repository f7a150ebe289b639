/*
 * Puts questions to the user and hands the answers back as plain values. Alerts go through
 * RBAlert::runModal(), while panels and the text prompt ask the current RBAlertPresenter directly.
 * The panel functions first pass their folder through startFolder(), and those that want a single
 * path go on through one(), which turns an empty result into nullopt. askTextInDialog() alone can
 * bypass the presenter and run a caller's dialog.
 */
#include "gui/windows/dialogs/ZVPrompter.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ZVPrompter {

QString startFolder(const QString &directory)
{
    // A folder the caller names is returned as it stands, without a check that it exists; only an
    // empty one leads to the fallbacks below.
    if (!directory.isEmpty())
        return directory;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The location can be empty or name a folder that was not created yet, so both are tested
    // before it is used.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

namespace {

std::optional<QString> one(const RBFilePanel &panel)
{
    const QStringList paths = RBAlertPresenter::current()->choosePaths(panel);
    // A cancelled panel arrives as an empty list, which must be caught here because first() on an
    // empty list is not allowed.
    if (paths.isEmpty())
        return std::nullopt;
    return paths.first();
}

} // namespace

AlertAnswer ask(const RBAlert &alert)
{
    AlertAnswer answer;
    answer.button = alert.runModal();
    // Read after runModal() has returned, so that it is the state at closing. An alert without the
    // box gives false whatever suppressionChecked holds.
    answer.suppressed = alert.showsSuppressionButton && alert.suppressionChecked;
    return answer;
}

int alert(const QString &message, const QString &informative, const QStringList &buttons, RBAlert::Style style)
{
    RBAlert question;
    question.style = style;
    question.messageText = message;
    question.informativeText = informative;
    question.buttons = buttons;
    return question.runModal();
}

std::optional<QString> chooseFolder(const QString &title, const QString &directory)
{
    return one({RBFilePanel::Kind::OpenFolder, title, startFolder(directory), {}, {}});
}

std::optional<QString> chooseFile(const QString &title, const QString &directory, const QStringList &filters)
{
    return one({RBFilePanel::Kind::OpenFile, title, startFolder(directory), {}, filters});
}

QStringList chooseFiles(const QString &title, const QString &directory, const QStringList &filters)
{
    return RBAlertPresenter::current()->choosePaths(
        {RBFilePanel::Kind::OpenFiles, title, startFolder(directory), {}, filters});
}

std::optional<QString> chooseSaveFile(const QString &title, const QString &directory, const QString &fileName,
                                      const QStringList &filters)
{
    return one({RBFilePanel::Kind::Save, title, startFolder(directory), fileName, filters});
}

std::optional<QString> askText(const QString &text, const QString &smallText, const QString &title,
                               const QString &value, bool secure)
{
    QString typed;
    // The return value tells a cancel from an answer, not the text: ending with OK on an empty
    // line gives an empty string, not nullopt.
    if (!RBAlertPresenter::current()->askText({text, smallText, title, value, secure}, &typed))
        return std::nullopt;
    return typed;
}

std::optional<QString> askTextInDialog(const RBTextQuestion &question,
                                       const std::function<std::optional<QString>()> &runDialog)
{
    // With the usual presenter the window's own dialog runs and the question is not used. An empty
    // runDialog counts as cancelled, since calling an empty std::function would throw.
    if (!RBAlertPresenter::isReplaced())
        return runDialog ? runDialog() : std::nullopt;
    QString typed;
    if (!RBAlertPresenter::current()->askText(question, &typed))
        return std::nullopt;
    return typed;
}

} // namespace ZVPrompter
