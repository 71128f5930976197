// A broker's URL (mqtt://HOST[:PORT], mqtts://HOST[:PORT]) and whether a host name stands for
// this machine's loopback only.
#pragma once
#include <string>

struct BrokerAddress {
    std::string url;
    bool tls = false;
    std::string host;
    int port = 0;
};

// False with why on another scheme, a missing host, a path or a port outside 1 to 65535.
bool ParseBrokerUrl(const std::string& url, BrokerAddress& address, std::string& why);
// True when every address the name resolves to is a loopback address (127.0.0.0/8, ::1).
bool IsLoopbackHost(const std::string& host);
