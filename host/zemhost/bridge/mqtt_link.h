// One connection to an MQTT broker through libmosquitto: its will, TLS and login, what it
// publishes and what arrives on its subscriptions. A connection that is lost is not taken up
// again by the library (whose will and queued messages belong to the old session): the bridge
// closes it and opens a new one with a new will and births.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>
#include "host/zemhost/bridge/broker_address.h"

struct mosquitto;

struct LinkSettings {
    BrokerAddress broker;
    std::string clientId;
    int keepAliveSeconds = 10;
    std::string willTopic;
    std::string willPayload;
    std::string user;
    std::string password;   // kept only here and in the library; never logged
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::vector<std::string> subscriptions;
};

enum class LinkState { Connecting, Connected, Lost };

struct IncomingMessage {
    std::string topic;
    std::string payload;
};

// Filled by the library's thread, taken by the bridge's.
struct LinkEvents {
    std::mutex lock;
    std::deque<IncomingMessage> incoming;
    std::vector<int> acknowledged;   // message ids the broker acknowledged
    std::string lostReason;
    uint64_t droppedIncoming = 0;   // commands beyond the queue's bound, not taken
};

struct MqttLink {
    mosquitto* client = nullptr;
    std::atomic<LinkState> state{LinkState::Lost};
    LinkEvents events;
    std::vector<std::string> subscriptions;
};

// Starts connecting (in the background); false with why when the client cannot be set up or
// the broker cannot be reached at all.
bool StartLink(MqttLink& link, const LinkSettings& settings, std::string& why);
// With clean: the death message is sent first by the caller; here the session is ended as a
// normal disconnect (the broker drops the will). Without: just closed.
void StopLink(MqttLink& link, bool clean);
// Publishes; mid gets the message id that its acknowledgement will carry (QoS 1).
bool PublishOnLink(MqttLink& link, const std::string& topic, const std::string& payload, int qos, int& mid);
void TakeLinkEvents(MqttLink& link, std::deque<IncomingMessage>& incoming, std::vector<int>& acknowledged,
                    std::string& lostReason);
// Commands dropped since the last call because too many came between two turns.
uint64_t TakeDroppedIncoming(MqttLink& link);
