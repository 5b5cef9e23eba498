/*
 * Finds _iostream._tcp services through the Avahi daemon and keeps them in m_found by name.
 * start() makes the client and then the browser; after that the poll loop given to the constructor
 * drives the callbacks. browsed() starts a resolver for a new service, and resolved() stores what
 * it finds. m_failed, m_allForNow and m_resolving record how far the search has come, and
 * m_changed, if set, is told to look again.
 */
#include "avahibrowse.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

// Avahi's callbacks, with the types its headers give them.
struct AvahiBrowseCallbacks {
    // Can run inside avahi_client_new, before start() has set m_client, so it touches nothing but
    // the flag.
    static void clientState(AvahiClient *, AvahiClientState state, void *self)
    {
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<AvahiBrowse *>(self)->m_failed = true;
    }

    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol protocol, AvahiResolverEvent event,
                         const char *name, const char *, const char *, const char *hostName, const AvahiAddress *address,
                         uint16_t port, AvahiStringList *text, AvahiLookupResultFlags, void *data)
    {
        auto *browse = static_cast<AvahiBrowse *>(data);
        // Matches the count made in browsed(), whether the service was found or not; the resolver
        // is freed below, so it calls back just once.
        --browse->m_resolving;
        if (event == AVAHI_RESOLVER_FOUND && address) {
            const QString key = QString::fromUtf8(name);
            // A port first seen over IPv6 is replaced when IPv4 answers; one already known by an
            // IPv4 address stays as it is.
            const auto known = browse->m_found.constFind(key);
            // The same port is seen on each interface and protocol: IPv4 first.
            if (known == browse->m_found.cend() || (protocol == AVAHI_PROTO_INET && known->address.contains(u':'))) {
                char shown[AVAHI_ADDRESS_STR_MAX];
                avahi_address_snprint(shown, sizeof shown, address);
                AdvertisedPort advertised{key, QString::fromUtf8(hostName), QString::fromLatin1(shown), port, {}};
                for (AvahiStringList *item = text; item; item = avahi_string_list_get_next(item)) {
                    char *textKey = nullptr;
                    char *value = nullptr;
                    // Avahi allocates the key and value, which must go back through avahi_free. An
                    // item without an equals sign has a null value and is stored with an empty
                    // string.
                    if (avahi_string_list_get_pair(item, &textKey, &value, nullptr) == 0) {
                        advertised.text.insert(QString::fromUtf8(textKey), value ? QString::fromUtf8(value) : QString());
                        avahi_free(textKey);
                        avahi_free(value);
                    }
                }
                browse->m_found.insert(key, advertised);
            }
        }
        avahi_service_resolver_free(resolver);
        // Called after a failed look-up too, since m_resolving has changed then as well.
        if (browse->m_changed)
            browse->m_changed();
    }

    static void browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *data)
    {
        auto *browse = static_cast<AvahiBrowse *>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // Counted only if it was made: without a resolver no callback would count it down
            // again.
            if (avahi_service_resolver_new(browse->m_client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                           AvahiLookupFlags(0), resolved, browse))
                ++browse->m_resolving;
            break;
        case AVAHI_BROWSER_REMOVE:
            if (browse->m_found.remove(QString::fromUtf8(name)) && browse->m_changed)
                browse->m_changed();
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            // Resolvers may still be under way here, so the result is complete only once
            // m_resolving is 0 too.
            browse->m_allForNow = true;
            break;
        case AVAHI_BROWSER_FAILURE:
            browse->m_failed = true;
            break;
        default:
            break;
        }
    }
};

AvahiBrowse::AvahiBrowse(AvahiSimplePoll *poll, std::function<void()> changed)
    : m_poll(poll), m_changed(std::move(changed))
{
}

AvahiBrowse::~AvahiBrowse()
{
    // The browser goes first: avahi_client_free also frees the browsers and resolvers still
    // attached to the client, so in the other order the browser would be freed twice.
    if (m_browser)
        avahi_service_browser_free(m_browser);
    if (m_client)
        avahi_client_free(m_client);
}

// To be called once, as a second call would overwrite the pointers the destructor frees. After a
// failure the destructor still frees what had been made.
std::optional<QString> AvahiBrowse::start()
{
    int error = 0;
    m_client = avahi_client_new(avahi_simple_poll_get(m_poll), AvahiClientFlags(0), AvahiBrowseCallbacks::clientState,
                                this, &error);
    if (!m_client)
        return error == AVAHI_ERR_NO_DAEMON
                   ? QStringLiteral("no ports found by mDNS: the Avahi daemon is not running")
                   : QStringLiteral("no ports found by mDNS: %1").arg(QString::fromUtf8(avahi_strerror(error)));
    m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_iostream._tcp", nullptr,
                                          AvahiLookupFlags(0), AvahiBrowseCallbacks::browsed, this);
    // Unlike avahi_client_new, this call hands back no error code; the client keeps it.
    if (!m_browser)
        return QStringLiteral("no ports found by mDNS: %1")
            .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
    return std::nullopt;
}
