/*
 * Runs one worker thread that sends NAT-PMP requests to the gateway one at a time. Callers on
 * other threads put jobs in m_jobs under m_lock and wake the thread; run() takes them in order
 * and, when none is waiting, renews the mapping that is due first. exchange() does the network
 * part without m_lock held, so a slow gateway never blocks a caller. Address answers go back to
 * the main thread through ZVThreadHop. shutdown() queues a Stop job behind the others and joins
 * the thread.
 */
#include "agent/services/dcc/ZVPortMapper.h"

#include "agent/engine/threads/ZVThreadHop.h"
#include "agent/services/dcc/ZVDCCFriendlyAddress.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <arpa/inet.h>
#include <natpmp.h>
#include <sys/select.h>

#include <atomic>

Q_LOGGING_CATEGORY(lcPortMapper, "zerovan.dcc.natpmp")

namespace {
// How long one request waits for its answer before the gateway counts as silent.
constexpr int AnswerMs = 2000;
} // namespace

namespace {
// Atomic so that sharedIfMade() can look without taking s_mapperLock; the lock only keeps two
// first callers from each making a mapper.
std::atomic<ZVPortMapper *> s_mapper{nullptr};
std::mutex s_mapperLock;
} // namespace

ZVPortMapper *ZVPortMapper::shared()
{
    std::lock_guard<std::mutex> locker(s_mapperLock);
    if (!s_mapper.load())
        s_mapper.store(new ZVPortMapper);
    return s_mapper.load();
}

ZVPortMapper *ZVPortMapper::sharedIfMade() { return s_mapper.load(); }

ZVPortMapper::ZVPortMapper()
{
    const QByteArray setting = qgetenv("ZEROVAN_NATPMP_GATEWAY").trimmed();
    // With "off", and with an address that does not parse, no thread starts and m_enabled stays
    // false: mapping calls then do nothing and address requests are answered at once with a null
    // address.
    if (setting == "off") {
        m_enabled = false;
        return;
    }
    if (!setting.isEmpty()) {
        in_addr a {};
        if (inet_pton(AF_INET, setting.constData(), &a) != 1) {
            qCWarning(lcPortMapper).noquote() << "ZEROVAN_NATPMP_GATEWAY is not an IPv4 address; port mapping is off";
            return;
        }
        m_gateway = a.s_addr;
    }
    m_enabled = true;
    // Started last, because run() reads m_gateway without a lock and it must be set by then.
    m_thread = std::thread([this] { run(); });
}

ZVPortMapper::~ZVPortMapper() { shutdown(); }

void ZVPortMapper::push(Job job)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // run() sets m_stopped under this same lock when it takes the Stop job; nothing would
        // handle a job queued after that.
        if (m_stopped)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void ZVPortMapper::mapPort(quint16 port)
{
    if (m_enabled)
        push({Job::Map, port, {}});
}

void ZVPortMapper::unmapPort(quint16 port)
{
    if (m_enabled)
        push({Job::Unmap, port, {}});
}

void ZVPortMapper::requestPublicAddress(QObject *context, std::function<void(const QHostAddress &)> done)
{
    QPointer<QObject> guard(context);
    // Runs on the caller's thread or the mapper's. It copies the address under the lock and leaves
    // the call to the main thread, where the guard is tested right before `done`, so a context
    // deleted meanwhile gets no call.
    auto answer = [this, guard, done] {
        QHostAddress address;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            address = m_public;
        }
        ZVThreadHop::post(QCoreApplication::instance(), [guard, done, address] {
            if (guard)
                done(address);
        });
    };
    bool known = !m_enabled;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        known = known || m_publicKnown || m_stopped;
    }
    // Called with m_lock released, since answer() takes that lock itself and a std::mutex cannot
    // be locked twice by one thread.
    if (known) {
        answer();
        return;
    }
    push({Job::Address, 0, answer});
}

void ZVPortMapper::shutdown()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Not joinable means the thread never started or was joined already, so the destructor may
        // follow an explicit shutdown().
        if (m_stopped || !m_thread.joinable())
            return;
        m_jobs.push_back({Job::Stop, 0, {}});
    }
    m_wake.notify_all();
    // The lock must be free here: run() needs it to reach the Stop job, and jobs queued earlier
    // are still handled first.
    m_thread.join();
}

// Called from run() only, which is why m_silent and m_reportedSilent need no lock. A lifetime of 0
// asks the gateway to remove the mapping; `address` asks for the public address instead, and
// protocol, port and lifetime are then unused.
bool ZVPortMapper::exchange(int protocol, quint16 port, quint32 lifetime, bool address, QHostAddress *publicAddress)
{
    natpmp_t p {};
    if (initnatpmp(&p, m_gateway ? 1 : 0, m_gateway) < 0) {
        if (!m_reportedSilent)
            qCWarning(lcPortMapper) << "NAT-PMP: no gateway to ask";
        m_reportedSilent = true;
        return false;
    }
    const int sent = address ? sendpublicaddressrequest(&p) : sendnewportmappingrequest(&p, protocol, port, port, lifetime);
    bool answered = false;
    if (sent >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerMs);
        while (std::chrono::steady_clock::now() < deadline) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(p.s, &fds);
            timeval timeout {};
            getnatpmprequesttimeout(&p, &timeout);
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            // The library's own retry time is cut to what is left of AnswerMs: with a retry due in
            // 1 s and 300000 microseconds left, select() waits 0 s and 300000 microseconds.
            if (timeout.tv_sec * 1000000 + timeout.tv_usec > left.count()) {
                timeout.tv_sec = long(left.count() / 1000000);
                timeout.tv_usec = long(left.count() % 1000000);
            }
            select(p.s + 1, &fds, nullptr, nullptr, &timeout);
            natpmpresp_t response {};
            // Called after a timeout as well as after data, since this call also sends the request
            // again when its retry time has passed. Any result but NATPMP_TRYAGAIN ends the wait,
            // and only 0 counts as an answer.
            const int r = readnatpmpresponseorretry(&p, &response);
            if (r == NATPMP_TRYAGAIN)
                continue;
            if (r == 0) {
                answered = true;
                if (address && response.type == NATPMP_RESPTYPE_PUBLICADDRESS && publicAddress)
                    *publicAddress = QHostAddress(quint32(ntohl(response.pnu.publicaddress.addr.s_addr)));
            }
            break;
        }
    }
    closenatpmp(&p);
    m_silent = !answered;
    if (!answered && !m_reportedSilent) {
        qCWarning(lcPortMapper).noquote() << "NAT-PMP: the gateway does not answer; DCC ports are not mapped";
        m_reportedSilent = true;
    }
    return answered;
}

void ZVPortMapper::run()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        Job job {Job::Stop, 0, {}};
        bool renew = false;
        quint16 renewPort = 0;
        {
            std::unique_lock<std::mutex> locker(m_lock);
            for (;;) {
                // Jobs go before renewals. The whole state is looked at again after each wake-up,
                // so a spurious one does no harm.
                if (!m_jobs.empty()) {
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                    break;
                }
                auto next = Clock::time_point::max();
                for (const auto &[port, when] : m_mapped)
                    if (when < next) {
                        next = when;
                        renewPort = port;
                    }
                if (next != Clock::time_point::max() && next <= Clock::now()) {
                    renew = true;
                    break;
                }
                if (next == Clock::time_point::max())
                    m_wake.wait(locker);
                else
                    m_wake.wait_until(locker, next);
            }
        }
        if (renew) {
            exchange(NATPMP_PROTOCOL_TCP, renewPort, Lifetime, false, nullptr);
            std::lock_guard<std::mutex> locker(m_lock);
            // Set whether or not the gateway answered: after silence the port is tried again in
            // Lifetime / 2 = 1800 s.
            if (m_mapped.count(renewPort))
                m_mapped[renewPort] = Clock::now() + std::chrono::seconds(Lifetime / 2);
            continue;
        }
        switch (job.kind) {
        case Job::Map: {
            QHostAddress address;
            bool known = false;
            {
                std::lock_guard<std::mutex> locker(m_lock);
                known = m_publicKnown;
            }
            // The public address is learned along with the first mapping; without an answer the
            // next Map job asks again.
            if (!known && exchange(0, 0, 0, true, &address)) {
                std::lock_guard<std::mutex> locker(m_lock);
                m_public = address;
                m_publicKnown = true;
                ZVDCCFriendly::setMappedPublicAddress(address);
            }
            exchange(NATPMP_PROTOCOL_TCP, job.port, Lifetime, false, nullptr);
            std::lock_guard<std::mutex> locker(m_lock);
            // Recorded even without an answer, so the port still gets its renewals and its
            // removal.
            m_mapped[job.port] = Clock::now() + std::chrono::seconds(Lifetime / 2);
            break;
        }
        case Job::Unmap: {
            {
                std::lock_guard<std::mutex> locker(m_lock);
                // A port that is not recorded has nothing to remove, and the gateway is not asked.
                if (!m_mapped.erase(job.port))
                    break;
            }
            exchange(NATPMP_PROTOCOL_TCP, job.port, 0, false, nullptr);
            break;
        }
        case Job::Address: {
            bool known = false;
            {
                std::lock_guard<std::mutex> locker(m_lock);
                known = m_publicKnown;
            }
            QHostAddress address;
            // After an unanswered request the gateway is not asked again here, so the caller gets
            // a null address without waiting another AnswerMs. A Map job does ask, and an answer
            // clears m_silent.
            if (!known && !m_silent && exchange(0, 0, 0, true, &address)) {
                std::lock_guard<std::mutex> locker(m_lock);
                m_public = address;
                m_publicKnown = true;
                ZVDCCFriendly::setMappedPublicAddress(address);
            }
            if (job.after)
                job.after();
            break;
        }
        case Job::Stop: {
            std::map<quint16, Clock::time_point> left;
            std::deque<Job> pending;
            {
                std::lock_guard<std::mutex> locker(m_lock);
                // The swaps and m_stopped share one lock, so no job can slip in between and be
                // left without an answer. Waiting address requests are answered below; waiting Map
                // and Unmap jobs are dropped, as the removals that follow cover each recorded
                // port.
                left.swap(m_mapped);
                pending.swap(m_jobs);
                m_stopped = true;
            }
            for (Job &waiting : pending)
                if (waiting.after)
                    waiting.after();
            for (const auto &entry : left)
                exchange(NATPMP_PROTOCOL_TCP, entry.first, 0, false, nullptr);
            return;
        }
        }
    }
}
