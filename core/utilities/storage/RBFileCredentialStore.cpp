/*
 * Keeps secrets in a memory table and mirrors that table to one property list on disk. The
 * constructor prepares the folder and loads the file; after that the file is not read again. Each
 * real change updates the table under m_mutex and then save() rewrites the whole file. m_written
 * remembers how the last write went, and m_keepFile turns writing off for the rest of the session.
 */
#include "core/utilities/storage/RBFileCredentialStore.h"

#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcCredentials)

using RBCredentials::validName;
using RBCredentials::wipe;

namespace {

// The folder holding the file, made when missing and kept 0700.
void prepareFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() leaves the mode to the umask, so the chmod that follows is needed for new folders
    // as well as for existing ones.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
}

} // namespace

RBFileCredentialStore::RBFileCredentialStore(const QString &path)
    : m_path(path.isEmpty() ? ZVStyleExtensions::resourcePath(QString::fromLatin1(fileName)) : path)
{
    prepareFolder(m_path);
    load();
}

RBFileCredentialStore::~RBFileCredentialStore() = default;

void RBFileCredentialStore::load()
{
    QString why;
    std::optional<QByteArray> bytes = RBAtomicFile::read(m_path, &why);
    if (!bytes) {
        // Missing, or unreadable and moved aside (RBAtomicFile logged it).
        if (QFileInfo::exists(m_path))
            keepFileAsItIs();
        return;
    }
    const QVariant root = RBPlist::readBinary(*bytes);
    wipe(*bytes);
    QHash<std::pair<QString, QString>, QString> read;
    // One bad entry rejects the whole file: an empty owner or key, a value that is no string, or
    // an empty secret clears `usable` and ends both loops.
    bool usable = root.typeId() == QMetaType::QVariantMap;
    const QVariantMap owners = root.toMap();
    for (auto owner = owners.constBegin(); usable && owner != owners.constEnd(); ++owner) {
        usable = !owner.key().isEmpty() && owner->typeId() == QMetaType::QVariantMap;
        const QVariantMap keys = owner->toMap();
        for (auto key = keys.constBegin(); usable && key != keys.constEnd(); ++key) {
            usable = !key.key().isEmpty() && key->typeId() == QMetaType::QString && !key->toString().isEmpty();
            if (usable)
                read.insert({owner.key(), key.key()}, key->toString());
        }
    }
    // The table is filled only after every entry passed, so a rejected file leaves no part of
    // itself behind.
    if (usable) {
        for (auto it = read.constBegin(); it != read.constEnd(); ++it)
            m_secrets.setSecret(it.key().first, it.key().second, *it);
    }
    for (QString &value : read)
        wipe(value);
    if (usable)
        return;
    const QString aside = RBAtomicFile::moveAside(m_path);
    if (aside.isEmpty()) {
        keepFileAsItIs();
        return;
    }
    qCWarning(lcCredentials).noquote()
        << QStringLiteral("%1 is not a list of secrets; moved to %2, starting without stored secrets")
               .arg(m_path, aside);
}

void RBFileCredentialStore::keepFileAsItIs()
{
    // From here on save() returns at once, so the file on disk keeps its contents.
    m_keepFile = true;
    m_written = false;
    qCWarning(lcCredentials).noquote()
        << QStringLiteral("%1 cannot be read and stays as it is: passwords and keys are kept for this session only")
               .arg(m_path);
}

bool RBFileCredentialStore::save()
{
    if (m_keepFile)
        return false;
    QVariantMap owners;
    m_secrets.forEach([&owners](const QString &owner, const QString &key, const QString &secret) {
        QVariantMap keys = owners.value(owner).toMap();
        keys.insert(key, secret);
        owners.insert(owner, keys);
    });
    QString error;
    QByteArray bytes = RBPlist::writeBinary(owners, &error);
    // Empty bytes mean the conversion failed; `error` then already holds the reason.
    const bool ok = !bytes.isEmpty() && RBAtomicFile::write(m_path, bytes, &error);
    wipe(bytes);
    // m_written still tells of the previous write, so only the first failure in a run is logged.
    if (!ok && m_written) {
        qCWarning(lcCredentials).noquote()
            << QStringLiteral("Secrets could not be written to %1 (%2): they are kept for this session only")
                   .arg(m_path, error);
    }
    m_written = ok;
    return ok;
}

bool RBFileCredentialStore::setSecret(const QString &owner, const QString &key, const QString &secret)
{
    if (!validName(owner, key))
        return false;
    // An empty secret counts as removal; load() would reject a file that held one.
    if (secret.isEmpty())
        return removeSecret(owner, key);
    QMutexLocker lock(&m_mutex);
    // After a failed write the same value is not skipped, which gives the file another try.
    if (m_written && m_secrets.secret(owner, key) == secret)
        return true;
    m_secrets.setSecret(owner, key, secret);
    save();
    // True even when the write failed, because the table holds the secret; isPersistent() tells
    // the difference.
    return true;
}

std::optional<QString> RBFileCredentialStore::secret(const QString &owner, const QString &key) const
{
    return m_secrets.secret(owner, key);
}

bool RBFileCredentialStore::removeSecret(const QString &owner, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_secrets.secret(owner, key))
        return true;
    m_secrets.removeSecret(owner, key);
    save();
    return true;
}

bool RBFileCredentialStore::isPersistent() const
{
    QMutexLocker lock(&m_mutex);
    return m_written;
}
