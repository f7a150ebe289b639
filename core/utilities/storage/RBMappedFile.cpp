#include "core/utilities/storage/RBMappedFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open mappings, as the SIGBUS handler sees them: plain atomics, no
// locks (a handler may not take one).
struct Mapping
{
    std::atomic<uintptr_t> start{0}; // 0: free
    std::atomic<uintptr_t> length{0};
    std::atomic<bool> spoiled{false};
};
constexpr int kMappings = 16;
Mapping s_mappings[kMappings];
uintptr_t s_pageSize = 4096;

std::mutex s_mutex; // guards the rest
int s_open = 0;
struct sigaction s_previous;
RBMappedFile::OpenedHook s_openedHook = nullptr;

void passOn(int sig, siginfo_t *info, void *context)
{
    const struct sigaction &previous = s_previous;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    } else if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
        return; // sent by a process, and ignored before
    }
    // The default: ends the process once this handler returns (the signal
    // is blocked until then).
    signal(sig, SIG_DFL);
    raise(sig);
}

void onBusError(int sig, siginfo_t *info, void *context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code > 0) { // raised by a fault, not sent
        for (Mapping &m : s_mappings) {
            const uintptr_t start = m.start.load(std::memory_order_acquire);
            if (start == 0 || address < start || address - start >= m.length.load(std::memory_order_relaxed))
                continue;
            // The page is gone from the file: zeros in its place, and the
            // faulting read runs again on them.
            const uintptr_t page = address & ~(s_pageSize - 1);
            void *zero = mmap(reinterpret_cast<void *>(page), s_pageSize, PROT_READ,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zero == MAP_FAILED)
                break;
            m.spoiled.store(true, std::memory_order_relaxed);
            return;
        }
    }
    passOn(sig, info, context);
}

// Registers [start, start + length); the slot, or -1 when all are taken.
int registerMapping(const uchar *data, uintptr_t length)
{
    std::lock_guard lock(s_mutex);
    for (int i = 0; i < kMappings; ++i) {
        Mapping &m = s_mappings[i];
        if (m.start.load(std::memory_order_relaxed) != 0)
            continue;
        if (s_open == 0) {
            s_pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
            struct sigaction action = {};
            action.sa_sigaction = onBusError;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
            if (sigaction(SIGBUS, &action, &s_previous) != 0)
                return -1;
        }
        ++s_open;
        m.spoiled.store(false, std::memory_order_relaxed);
        m.length.store(length, std::memory_order_relaxed);
        m.start.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        return i;
    }
    return -1;
}

void unregisterMapping(int slot)
{
    std::lock_guard lock(s_mutex);
    s_mappings[slot].start.store(0, std::memory_order_release);
    if (--s_open == 0) {
        // Put the previous handler back unless someone replaced ours meanwhile.
        struct sigaction current;
        if (sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
            && current.sa_sigaction == onBusError)
            sigaction(SIGBUS, &s_previous, nullptr);
    }
}

} // namespace

bool RBMappedFile::open(const QString &path, QString *error)
{
    close();
    auto fail = [error, &path](const char *why) {
        if (error)
            *error = QStringLiteral("Cannot map %1: %2").arg(path, QString::fromLocal8Bit(why));
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0
        || quint64(st.st_size) > quint64(std::numeric_limits<qsizetype>::max())) {
        const int saved = errno;
        ::close(fd);
        return fail(S_ISREG(st.st_mode) ? (st.st_size <= 0 ? "empty" : strerror(saved)) : "not a regular file");
    }
    // Populated: the pages in the cache are mapped now, not fault by fault.
    void *p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    const int saved = errno;
    ::close(fd);
    if (p == MAP_FAILED)
        return fail(strerror(saved));
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t length = (uintptr_t(st.st_size) + page - 1) & ~(page - 1);
    m_slot = registerMapping(static_cast<const uchar *>(p), length);
    if (m_slot < 0) {
        munmap(p, size_t(st.st_size));
        return fail("too many open mappings");
    }
    m_data = static_cast<const uchar *>(p);
    m_size = qsizetype(st.st_size);
    if (OpenedHook hook = s_openedHook)
        hook(path);
    return true;
}

void RBMappedFile::close()
{
    if (!m_data)
        return;
    unregisterMapping(m_slot);
    munmap(const_cast<uchar *>(m_data), size_t(m_size));
    m_data = nullptr;
    m_size = 0;
    m_slot = -1;
}

bool RBMappedFile::isSpoiled() const
{
    return m_slot >= 0 && s_mappings[m_slot].spoiled.load(std::memory_order_relaxed);
}

void RBMappedFile::setOpenedHookForTesting(OpenedHook hook)
{
    s_openedHook = hook;
}
