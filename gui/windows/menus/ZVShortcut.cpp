/*
 * Holds the line of one shortcut, hands a fired hot key to the shared controller, and archives the
 * line after the base class's own keys, naming it as secret when its text calls for that.
 */
#include "gui/windows/menus/ZVShortcut.h"

#include "core/utilities/text/IRCStringExtensions.h"
#include "gui/windows/menus/ZVShortcutController.h"

RB_CODING_CLASS(ZVShortcut);

ZVShortcut::ZVShortcut(QObject *parent) : RBShortcut(parent) {}

void ZVShortcut::setFullCommand(const QString &command)
{
    if (command == m_fullCommand)
        return;
    m_fullCommand = command;
    emit fullCommandChanged();
}

void ZVShortcut::fire()
{
    ZVShortcutController::shared()->performShortcut(this);
}

bool ZVShortcut::keepsLineSecret() const
{
    return IRCStringExtensions::isSecretLine(m_fullCommand);
}

// Judged from the present text, so editing the line can move it between the archive and the
// credential store at the next save.
QStringList ZVShortcut::secretKeys() const
{
    if (keepsLineSecret())
        return {QString::fromLatin1(FullCommandKey)};
    return {};
}

void ZVShortcut::encodeWithCoder(RBCoder &coder) const
{
    RBShortcut::encodeWithCoder(coder);
    coder.encodeValue(m_fullCommand, QString::fromLatin1(FullCommandKey));
}

void ZVShortcut::initWithCoder(RBCoder &coder)
{
    RBShortcut::initWithCoder(coder);
    // A line in the archive is read as it stands; a secret one from the store.
    setFullCommand(coder.decodeSecret(QString::fromLatin1(FullCommandKey)));
}
