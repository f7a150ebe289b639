/*
 * Formats the what() text once as UTF-8, so what() returns stored bytes.
 */
#include "core/link/SDLinkException.h"

SDLinkException::SDLinkException(QString name, QString reason)
    : m_name(std::move(name)), m_reason(std::move(reason)),
      m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
{
}
