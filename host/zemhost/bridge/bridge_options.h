// What zemhost bridge is told on its command line: the gate list and scan, the brokers, the
// names it publishes under, the offline store and the security settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BridgeOptions {
    std::string gateList;
    std::vector<std::string> brokers;   // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; Next Server moves on
    std::string group = "rarur";
    std::string node;   // empty: the host's name
    int intervalMs = 1000;
    int healthIntervalMs = 10000;    // node health metrics, slower than the data
    int cycles = 0;                  // 0: until interrupted (tests and figures give a count)
    std::string storePath;           // empty: bridge-GROUP-NODE.store in the current directory
    std::string storeSize = "64M";   // the store's bound, bytes with an optional K, M or G
    std::string clientId;            // empty: zemhost-GROUP-NODE
    int keepAliveSeconds = 10;
    // Security: TLS (mqtts://) with a CA file, optional client certificate and key; a user
    // name with a password from a file only its owner can read, or from the environment.
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string user;
    std::string passwordFile;
    bool insecure = false;                // allows a password over plain TCP beyond the loopback
    bool passwordOnCommandLine = false;   // --password was given: refused, its text never kept
};

// The environment variable a password may come from instead of a file.
constexpr const char* bridgePasswordVariable = "ZEMHOST_MQTT_PASSWORD";
