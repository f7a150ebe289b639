#pragma once
// Secrets in one file of the data folder, for machines where no Secret
// Service answers (a headless machine, a desktop without a keyring): what
// the user entered survives a restart, protected by the file's permissions
// alone, as other IRC clients on Linux keep their passwords.
//
// The file is a binary property list, a dictionary of owner identifiers to
// dictionaries of key names to secret texts, mode 0600 in the data folder
// (made 0700). Every change rewrites it whole through RBAtomicFile; an
// unchanged value writes nothing. A file that cannot be read, or that is not
// such a dictionary, is moved aside and never overwritten; the store then
// starts empty. When a write fails the secret is still kept in memory, one
// warning is logged and isPersistent() is false until a write succeeds.
// Values are wiped from memory when replaced, removed or destroyed. Every
// operation is thread-safe; the file is the store of one process at a time.

#include "core/utilities/storage/RBCredentialStore.h"

#include <QMutex>
#include <QString>

class RBFileCredentialStore final : public RBCredentialStore
{
public:
    static constexpr const char *fileName = "Secrets.zvrData";

    // The store in `path`; an empty path: Secrets.zvrData in the data folder.
    // Reads the file at once (moving an unusable one aside).
    explicit RBFileCredentialStore(const QString &path = QString());
    ~RBFileCredentialStore() override;

    bool setSecret(const QString &owner, const QString &key, const QString &secret) override;
    std::optional<QString> secret(const QString &owner, const QString &key) const override;
    bool removeSecret(const QString &owner, const QString &key) override;
    bool isPersistent() const override;

    QString path() const { return m_path; }

private:
    void load();
    // An unusable file that could not be moved aside: never written over.
    void keepFileAsItIs();
    // Writes the whole table; false (one warning per run of failures) when it could not.
    bool save();

    const QString m_path;
    mutable QMutex m_mutex; // around each change and its write
    RBMemoryCredentialStore m_secrets;
    bool m_written = true; // the last write succeeded (or none was needed)
    bool m_keepFile = false;
};
