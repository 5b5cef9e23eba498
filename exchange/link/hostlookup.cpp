/*
 * Resolves a host name on a detached thread and brings the answer back to the object's own thread
 * as a signal. start() makes a fresh Pending, which the thread and the object share; the thread
 * posts its answer through Pending's owner, and the posted call emits only if that Pending is
 * still the current one. abandon() clears the owner and drops the Pending, so both a running
 * look-up and an answer already queued come to nothing.
 */
#include "hostlookup.h"

#include <QMetaObject>

#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <netdb.h>
#include <sys/socket.h>
#else
#include <QHostInfo>
#endif

// What the lookup's thread and the object share: the thread may outlive the
// object, so it reaches the object only through here, under the lock.
struct HostLookup::Pending {
    std::mutex lock;
    HostLookup *owner = nullptr;
};

namespace {

struct Answer {
    QList<QHostAddress> addresses;
    QString error;
};

#ifdef Q_OS_UNIX
Answer resolve(const QByteArray &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or the resolver may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int result = ::getaddrinfo(host.constData(), nullptr, &hints, &list);
    if (result != 0)
        return {{}, QString::fromLocal8Bit(::gai_strerror(result))};
    Answer answer;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !answer.addresses.contains(address))
            answer.addresses.append(address);
    }
    ::freeaddrinfo(list);
    if (answer.addresses.isEmpty())
        answer.error = QStringLiteral("the name has no address");
    return answer;
}
#else
Answer resolve(const QByteArray &host)
{
    const QHostInfo info = QHostInfo::fromName(QString::fromUtf8(host));
    if (info.error() != QHostInfo::NoError)
        return {{}, info.errorString()};
    return {info.addresses(), {}};
}
#endif

}

HostLookup::~HostLookup()
{
    abandon();
}

void HostLookup::start(const QString &host)
{
    abandon();
    m_pending = std::make_shared<Pending>();
    // Set without the lock, since the thread that will share it has not started.
    m_pending->owner = this;

    if (QHostAddress literal; literal.setAddress(host)) {
        QMetaObject::invokeMethod(this, [this, pending = m_pending, literal] {
            if (pending == m_pending)
                emit found({literal});
        }, Qt::QueuedConnection);
        return;
    }
    // The thread gets its own copy of the name and a share in Pending, not `this`, which may be
    // gone before resolve() returns.
    std::thread([pending = m_pending, name = host.toUtf8()] {
        Answer answer = resolve(name);
        const std::lock_guard guard(pending->lock);
        if (!pending->owner)
            return;
        // Posting is safe from any thread while the owner lives, and the
        // lock keeps it alive until the event is queued.
        QMetaObject::invokeMethod(pending->owner, [owner = pending->owner, pending, answer = std::move(answer)] {
            // Catches an abandon() or a new start() that came between the posting and this call.
            if (pending != owner->m_pending)
                return;
            if (answer.addresses.isEmpty())
                emit owner->failed(answer.error);
            else
                emit owner->found(answer.addresses);
        }, Qt::QueuedConnection);
    }).detach();
}

void HostLookup::abandon()
{
    if (!m_pending)
        return;
    {
        // Waits for a thread that is just posting; one that comes later finds no owner.
        const std::lock_guard guard(m_pending->lock);
        m_pending->owner = nullptr;
    }
    m_pending.reset();
}
