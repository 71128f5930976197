/*
 * Splits a broker URL into scheme, host and port, and tests whether a host name resolves to
 * loopback addresses alone. The two functions share no state: the first works on text and does no
 * lookup, while the second asks the system's resolver and so may block.
 */
#include "host/zemhost/bridge/broker_address.h"
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <cstring>

bool ParseBrokerUrl(const std::string& url, BrokerAddress& address, std::string& why) {
    // Starts from defaults so that nothing of an earlier parse remains; after a failure the
    // address may be partly filled and is not to be used.
    address = BrokerAddress{};
    address.url = url;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
        address.port = 1883;
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        address.tls = true;
        address.port = 8883;
    } else {
        why = "--broker " + url + ": not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return false;
    }
    // One trailing slash is accepted; a slash left after this is refused below as a path.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        // Not repeated in the message: what stands before the @ may be a password.
        why =
            "--broker: a user or password in the URL is refused (it would stand on the command line); "
            "use --user and --password-file";
        return false;
    }
    if (rest.find('/') != std::string::npos) {
        why = "--broker " + url + ": only HOST[:PORT] after the scheme";
        return false;
    }
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {   // [IPv6]:PORT
        size_t close = rest.find(']');
        if (close == std::string::npos) {
            why = "--broker " + url + ": unclosed [";
            return false;
        }
        address.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                why = "--broker " + url + ": ':PORT' expected after ]";
                return false;
            }
            portText = rest.substr(close + 2);
        }
    } else {
        size_t colon = rest.rfind(':');
        // Without a colon, substr gets npos as its length and takes the whole rest as the host.
        address.host = rest.substr(0, colon);
        if (colon != std::string::npos) portText = rest.substr(colon + 1);
    }
    if (address.host.empty()) {
        why = "--broker " + url + ": no host";
        return false;
    }
    if (!portText.empty() || rest.find(':') != std::string::npos) {
        char* end = nullptr;
        long port = std::strtol(portText.c_str(), &end, 10);
        // The range test also catches overflow, since strtol then returns the largest or smallest
        // long; the end test refuses text such as "80x".
        if (portText.empty() || *end != '\0' || port < 1 || port > 65535) {
            why = "--broker " + url + ": the port must be 1 to 65535";
            return false;
        }
        address.port = static_cast<int>(port);
    }
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    addrinfo hints{};
    // With a socket type given, the resolver does not list the same address once per type. The
    // family stays unspecified, so both IPv4 and IPv6 addresses come back.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that does not resolve counts as not loopback.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    // Starts true and can only turn false: one address outside loopback, or of another family,
    // decides the answer.
    bool loopback = true;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            loopback = loopback && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            loopback = loopback && IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        } else {
            loopback = false;
        }
    }
    freeaddrinfo(found);
    return loopback;
}
