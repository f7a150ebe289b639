#include "core/utilities/system/RBLazyLibrary.h"

#include <QLoggingCategory>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcLazyLibrary, "zerovan.libraries")

RBLazyLibrary::~RBLazyLibrary() = default;

bool RBLazyLibrary::open()
{
    if (m_handle)
        return true;
    // Local: its symbols serve this table only, and a library of the same
    // name that is already loaded (Qt's SQLite driver's) is the one returned.
    m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = ::dlerror();
        m_error = why ? QString::fromLocal8Bit(why)
                      : QStringLiteral("%1 cannot be loaded").arg(QLatin1String(m_soname));
        return false;
    }
    return true;
}

void *RBLazyLibrary::symbol(const char *name)
{
    if (!open())
        return nullptr;
    ::dlerror();
    void *address = ::dlsym(m_handle, name);
    if (!address)
        m_error = QStringLiteral("%1 has no %2").arg(QLatin1String(m_soname), QLatin1String(name));
    return address;
}

void RBLazyLibrary::reportMissing(const RBLazyLibrary &lib)
{
    qCWarning(lcLazyLibrary).noquote() << "What needs" << lib.soname() << "is not available:" << lib.error();
}
