#pragma once
// One agent per data folder, decided by the folder itself: an exclusive lock
// (flock) on the folder's own descriptor. Every path that reaches the folder
// (a symlink, a bind mount, another runtime folder or home) meets the same
// lock; no file inside it can be deleted to lift it; and the kernel drops it
// when the holder dies, even by SIGKILL: there is never a stale lock to
// clear. The descriptor is not inherited by programs the agent starts.

#include <QString>

class ZSDataFolderLock
{
public:
    ZSDataFolderLock() = default;
    ~ZSDataFolderLock();
    ZSDataFolderLock(const ZSDataFolderLock &) = delete;
    ZSDataFolderLock &operator=(const ZSDataFolderLock &) = delete;

    // Makes the folder (0700) when missing and takes the lock without
    // waiting. False, with error(), when another process holds it or the
    // folder cannot be made or opened.
    bool acquire(const QString &folder);
    bool isHeld() const { return m_fd >= 0; }
    // Why acquire() failed, as a sentence for the person who started the agent.
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};
