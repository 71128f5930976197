#include "host/zemhost/bridge/mqtt_link.h"
#include <mosquitto.h>
#include <cstring>

namespace {
void OnConnect(mosquitto* client, void* context, int rc);
void OnDisconnect(mosquitto* client, void* context, int rc);
void OnPublish(mosquitto* client, void* context, int mid);
void OnMessage(mosquitto* client, void* context, const mosquitto_message* message);
void OnLog(mosquitto* client, void* context, int level, const char* text);
void NoteLost(MqttLink& link, const std::string& reason);

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};
}

bool StartLink(MqttLink& link, const LinkSettings& settings, std::string& why) {
    static LibraryUse library;
    StopLink(link, false);
    {
        std::lock_guard<std::mutex> hold(link.events.lock);
        link.events.incoming.clear();
        link.events.acknowledged.clear();
        link.events.lostReason.clear();
    }
    link.subscriptions = settings.subscriptions;
    link.client = mosquitto_new(settings.clientId.c_str(), true, &link);
    if (link.client == nullptr) {
        why = "the MQTT client cannot be made";
        return false;
    }
    mosquitto_int_option(link.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Each cycle's messages go out at once, not held back by the kernel to fill a segment
    // while an acknowledgement is awaited (up to 40 ms a message otherwise).
    mosquitto_int_option(link.client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(link.client, OnConnect);
    mosquitto_disconnect_callback_set(link.client, OnDisconnect);
    mosquitto_publish_callback_set(link.client, OnPublish);
    mosquitto_message_callback_set(link.client, OnMessage);
    mosquitto_log_callback_set(link.client, OnLog);
    int rc = mosquitto_will_set(link.client, settings.willTopic.c_str(), static_cast<int>(settings.willPayload.size()),
                                settings.willPayload.data(), 1, false);
    if (rc == MOSQ_ERR_SUCCESS && !settings.user.empty())
        rc = mosquitto_username_pw_set(link.client, settings.user.c_str(),
                                       settings.password.empty() ? nullptr : settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && settings.broker.tls) {
        // The broker's certificate is checked against the CA file (or the system's CAs) and its
        // name against the host name of the URL; the library does both unless told otherwise.
        if (settings.caFile.empty()) mosquitto_int_option(link.client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(link.client, settings.caFile.empty() ? nullptr : settings.caFile.c_str(), nullptr,
                               settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
                               settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(link.client, 1, "tlsv1.2", nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(link.client, false);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        why = std::string("the MQTT client cannot be set up: ") + mosquitto_strerror(rc);
        StopLink(link, false);
        return false;
    }
    link.state = LinkState::Connecting;
    rc = mosquitto_connect_async(link.client, settings.broker.host.c_str(), settings.broker.port,
                                 settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = settings.broker.url + ": " + (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        StopLink(link, false);
        return false;
    }
    rc = mosquitto_loop_start(link.client);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = std::string("the MQTT client's thread cannot be started: ") + mosquitto_strerror(rc);
        StopLink(link, false);
        return false;
    }
    return true;
}

void StopLink(MqttLink& link, bool clean) {
    if (link.client == nullptr) return;
    if (clean && link.state == LinkState::Connected) {
        mosquitto_disconnect(link.client);
        mosquitto_loop_stop(link.client, false);
    } else {
        mosquitto_disconnect(link.client);
        mosquitto_loop_stop(link.client, true);
    }
    mosquitto_destroy(link.client);
    link.client = nullptr;
    link.state = LinkState::Lost;
}

bool PublishOnLink(MqttLink& link, const std::string& topic, const std::string& payload, int qos, int& mid) {
    if (link.client == nullptr || link.state != LinkState::Connected) return false;
    int rc = mosquitto_publish(link.client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                               false);
    return rc == MOSQ_ERR_SUCCESS;
}

void TakeLinkEvents(MqttLink& link, std::deque<IncomingMessage>& incoming, std::vector<int>& acknowledged,
                    std::string& lostReason) {
    std::lock_guard<std::mutex> hold(link.events.lock);
    incoming.swap(link.events.incoming);
    link.events.incoming.clear();
    acknowledged.swap(link.events.acknowledged);
    link.events.acknowledged.clear();
    lostReason.swap(link.events.lostReason);
    link.events.lostReason.clear();
}

uint64_t TakeDroppedIncoming(MqttLink& link) {
    std::lock_guard<std::mutex> hold(link.events.lock);
    uint64_t dropped = link.events.droppedIncoming;
    link.events.droppedIncoming = 0;
    return dropped;
}

namespace {
void OnConnect(mosquitto* client, void* context, int rc) {
    MqttLink& link = *static_cast<MqttLink*>(context);
    if (rc != 0) {
        NoteLost(link, std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        mosquitto_disconnect(client);
        return;
    }
    for (const std::string& topic : link.subscriptions) mosquitto_subscribe(client, nullptr, topic.c_str(), 1);
    link.state = LinkState::Connected;
}

// The library would connect again by itself, with the old session's will; the bridge does
// that itself, so the client is told to stay disconnected.
void OnDisconnect(mosquitto* client, void* context, int rc) {
    MqttLink& link = *static_cast<MqttLink*>(context);
    if (rc != 0)
        NoteLost(link, std::string("connection lost: ") + mosquitto_strerror(rc));
    else
        NoteLost(link, "disconnected");
    mosquitto_disconnect(client);
}

void OnPublish(mosquitto*, void* context, int mid) {
    MqttLink& link = *static_cast<MqttLink*>(context);
    std::lock_guard<std::mutex> hold(link.events.lock);
    link.events.acknowledged.push_back(mid);
}

void OnMessage(mosquitto*, void* context, const mosquitto_message* message) {
    MqttLink& link = *static_cast<MqttLink*>(context);
    std::lock_guard<std::mutex> hold(link.events.lock);
    // A flood of commands cannot grow the queue without bound between two turns; what is
    // left out is counted and said.
    if (link.events.incoming.size() >= 1000) {
        ++link.events.droppedIncoming;
        return;
    }
    link.events.incoming.push_back(IncomingMessage{
        message->topic,
        std::string(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen))});
}

// An error while connecting (a TLS handshake that fails, a certificate that does not match the
// broker's name) reaches no other callback: the library would try again and again in silence.
// The bridge's thread closes the client (the library holds its locks while it logs).
void OnLog(mosquitto*, void* context, int level, const char* text) {
    MqttLink& link = *static_cast<MqttLink*>(context);
    if ((level & MOSQ_LOG_ERR) == 0 || link.state != LinkState::Connecting) return;
    NoteLost(link, std::string("cannot connect: ") + text);
}

void NoteLost(MqttLink& link, const std::string& reason) {
    {
        std::lock_guard<std::mutex> hold(link.events.lock);
        if (link.events.lostReason.empty()) link.events.lostReason = reason;
    }
    link.state = LinkState::Lost;
}
}
