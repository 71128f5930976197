#include "host/zemhost/bridge/bridge_session.h"
#include <algorithm>
#include "host/zemhost/bridge/sparkplug_messages.h"
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/platform/host_time.h"

namespace {
constexpr size_t sendWindow = 64;   // stored messages sent and not yet acknowledged
constexpr int64_t connectTimeoutMs = 10000;

void Connect(BridgeNode& node, const BridgeLogin& login);
void TakeAcknowledgements(BridgeNode& node, const std::vector<int>& mids);
void LoseConnection(BridgeNode& node, const std::string& reason);
void SendStored(BridgeNode& node);
uint8_t TakeNextSeq(BridgeSession& session);
bool IsSupersededByBirth(const BridgeNode& node, const std::string& topic, uint64_t number);
void Say(const std::string& text);
}

void ServiceSession(BridgeNode& node, const BridgeLogin& login, const std::vector<uint64_t>& healthValues,
                    std::deque<IncomingMessage>& incoming) {
    BridgeSession& session = node.session;
    if (session.link.client == nullptr && ReadMonotonicMillis() >= session.nextAttemptMillis) Connect(node, login);
    if (session.link.client == nullptr) return;
    std::vector<int> mids;
    std::string lost;
    TakeLinkEvents(session.link, incoming, mids, lost);
    TakeAcknowledgements(node, mids);
    if (uint64_t dropped = TakeDroppedIncoming(session.link)) {
        node.commandsRefused += dropped;
        Say(std::to_string(dropped) + " command(s) not taken: more than 1000 came within one turn");
    }
    if (!lost.empty() || session.link.state == LinkState::Lost) {
        LoseConnection(node, lost.empty() ? "connection lost" : lost);
        return;
    }
    if (session.link.state == LinkState::Connecting) {
        // A broker that takes the connection and never answers it.
        if (ReadMonotonicMillis() - session.connectStartedMillis > connectTimeoutMs)
            LoseConnection(node, login.brokers[session.brokerIndex].url + ": no answer to the connection within " +
                                     std::to_string(connectTimeoutMs / 1000) + " s");
        return;
    }
    if (!session.born) {
        if (session.failedAttempts > 0 || !session.lastProblem.empty())
            Say("connected to " + login.brokers[session.brokerIndex].url + " again (bdSeq " +
                std::to_string(session.bdSeq) + ")");
        else
            Say("connected to " + login.brokers[session.brokerIndex].url + " (bdSeq " + std::to_string(session.bdSeq) +
                ")");
        session.failedAttempts = 0;
        session.lastProblem.clear();
        SendBirths(node, healthValues);
        session.firstLive = node.store.nextNumber;
        session.nextToSend = FirstStoredNumber(node.store);
        session.inFlight.clear();
        if (CountStored(node.store) > 0)
            Say(std::to_string(CountStored(node.store)) + " stored messages follow the births");
    }
    SendStored(node);
}

bool IsOnline(const BridgeNode& node) {
    return node.session.link.client != nullptr && node.session.link.state == LinkState::Connected && node.session.born;
}

void SendBirths(BridgeNode& node, const std::vector<uint64_t>& healthValues) {
    BridgeSession& session = node.session;
    int mid = 0;
    uint64_t millis = static_cast<uint64_t>(ReadWallClockMillis());
    session.seq = 0;
    PublishOnLink(session.link, FormNodeTopic(node, "NBIRTH"), FormNodeBirth(node, millis, healthValues), 0, mid);
    for (const BridgeDevice& device : node.devices) {
        PublishOnLink(session.link, FormDeviceTopic(node, "DBIRTH", device),
                      FormDeviceBirth(node, device, millis, TakeNextSeq(session)), 0, mid);
        // A station that is down is born with its nulls and their reasons, then declared dead,
        // so that the data stored while it was up still names a device the subscribers know.
        if (!device.up)
            PublishOnLink(session.link, FormDeviceTopic(node, "DDEATH", device),
                          FormDeviceDeath(millis, TakeNextSeq(session)), 0, mid);
    }
    node.published = node.current;
    node.droppedReported = node.store.dropped;
    session.born = true;
}

bool PublishNow(BridgeNode& node, const std::string& topic, const std::string& payloadWithoutSeq) {
    if (!IsOnline(node)) return false;
    std::string payload;
    uint8_t seq = static_cast<uint8_t>(node.session.seq + 1);
    if (!RestampPayload(payloadWithoutSeq, seq, false, payload)) return false;
    int mid = 0;
    // The seq is taken only by a message that went out, so that the subscribers see no gap.
    if (!PublishOnLink(node.session.link, topic, payload, 0, mid)) return false;
    node.session.seq = seq;
    return true;
}

void StoreMessage(BridgeNode& node, const std::string& topic, const std::string& payload) {
    uint64_t dropped = 0;
    std::string why;
    if (!AppendToStore(node.store, StoredMessage{topic, payload}, dropped, why)) {
        // A store that cannot be written loses the message: said and counted, never silent.
        ++node.store.dropped;
        Say(why + "; a message was lost");
        return;
    }
    // Said when it begins, then at most every 10 s, so that a long outage does not fill the log.
    int64_t now = ReadMonotonicMillis();
    if (dropped > 0 && (node.droppedSaid == 0 || now - node.droppedSaidMillis >= 10000)) {
        Say("the store " + node.store.path + " is full: " + std::to_string(node.store.dropped - node.droppedSaid) +
            " oldest message(s) dropped since last said (" + std::to_string(node.store.dropped) + " in all)");
        node.droppedSaid = node.store.dropped;
        node.droppedSaidMillis = now;
    }
}

void MoveToNextBroker(BridgeNode& node, const BridgeLogin& login) {
    BridgeSession& session = node.session;
    if (session.link.client != nullptr && session.link.state == LinkState::Connected) {
        int mid = 0;
        PublishOnLink(session.link, FormNodeTopic(node, "NDEATH"),
                      FormNodeDeath(session.bdSeq, static_cast<uint64_t>(ReadWallClockMillis())), 1, mid);
    }
    StopLink(session.link, true);
    session.born = false;
    session.inFlight.clear();
    session.brokerIndex = (session.brokerIndex + 1) % login.brokers.size();
    session.nextAttemptMillis = 0;
    Say("moving to the next server, " + login.brokers[session.brokerIndex].url);
}

void EndSession(BridgeNode& node, const BridgeLogin& login, int waitMs) {
    BridgeSession& session = node.session;
    int64_t until = ReadMonotonicMillis() + waitMs;
    std::deque<IncomingMessage> ignored;
    while (IsOnline(node) && CountStored(node.store) > 0 && ReadMonotonicMillis() < until) {
        ServiceSession(node, login, {}, ignored);
        SleepMillis(5);
    }
    if (CountStored(node.store) > 0)
        Say(std::to_string(CountStored(node.store)) + " messages stay in the store " + node.store.path +
            " for the next run");
    if (IsOnline(node)) {
        // The death goes out as a message of its own, acknowledged, before the disconnect that
        // makes the broker drop the will.
        int mid = 0;
        if (PublishOnLink(session.link, FormNodeTopic(node, "NDEATH"),
                          FormNodeDeath(session.bdSeq, static_cast<uint64_t>(ReadWallClockMillis())), 1, mid)) {
            int64_t ackUntil = ReadMonotonicMillis() + 2000;
            bool acked = false;
            while (!acked && ReadMonotonicMillis() < ackUntil && session.link.state == LinkState::Connected) {
                std::vector<int> mids;
                std::string lost;
                TakeLinkEvents(session.link, ignored, mids, lost);
                acked = std::find(mids.begin(), mids.end(), mid) != mids.end();
                TakeAcknowledgements(node, mids);
                if (!acked) SleepMillis(5);
            }
        }
    }
    if (!IsOnline(node) && session.link.client != nullptr) {
        // Why the last attempt failed, when it failed after the last turn.
        std::vector<int> mids;
        std::string lost;
        TakeLinkEvents(session.link, ignored, mids, lost);
        if (!lost.empty() && lost != session.lastProblem)
            Say(lost);
        else if (lost.empty() && session.link.state == LinkState::Connecting)
            Say(login.brokers[session.brokerIndex].url + ": not connected by the end");
    }
    StopLink(session.link, true);
    session.born = false;
}

namespace {
void Connect(BridgeNode& node, const BridgeLogin& login) {
    BridgeSession& session = node.session;
    // Each connection has a birth/death number of its own, kept in the store's file so that a
    // restarted bridge never reuses the one whose death the broker may still deliver.
    session.bdSeq = node.store.bdSeq % 256;
    SaveBdSeq(node.store, (session.bdSeq + 1) % 256);
    LinkSettings settings;
    settings.broker = login.brokers[session.brokerIndex];
    settings.clientId = login.clientId;
    settings.keepAliveSeconds = node.options.keepAliveSeconds;
    settings.willTopic = FormNodeTopic(node, "NDEATH");
    settings.willPayload = FormNodeDeath(session.bdSeq, static_cast<uint64_t>(ReadWallClockMillis()));
    settings.user = login.user;
    settings.password = login.password;
    settings.caFile = node.options.caFile;
    settings.certFile = node.options.certFile;
    settings.keyFile = node.options.keyFile;
    settings.subscriptions = {FormNodeTopic(node, "NCMD"), FormNodeTopic(node, "DCMD") + "/+"};
    std::string why;
    session.born = false;
    session.connectStartedMillis = ReadMonotonicMillis();
    if (!StartLink(session.link, settings, why)) {
        LoseConnection(node, why);
        return;
    }
}

void TakeAcknowledgements(BridgeNode& node, const std::vector<int>& mids) {
    BridgeSession& session = node.session;
    for (int mid : mids) {
        auto found = std::find_if(session.inFlight.begin(), session.inFlight.end(),
                                  [mid](const InFlight& f) { return f.mid == mid; });
        if (found == session.inFlight.end()) continue;
        AcknowledgeStored(node.store, found->number);
        session.inFlight.erase(found);
    }
}

// The library keeps no message of a lost session: what was in flight is sent again from the
// store after the next connection's births (marked historical), so nothing sent but not
// acknowledged is lost; a message the broker had taken may come twice.
void LoseConnection(BridgeNode& node, const std::string& reason) {
    BridgeSession& session = node.session;
    StopLink(session.link, false);
    bool wasBorn = session.born;
    session.born = false;
    session.inFlight.clear();
    ++session.failedAttempts;
    int backoff = 250 << std::min(session.failedAttempts - 1, 4);   // 250 ms doubling to 4 s
    session.nextAttemptMillis = ReadMonotonicMillis() + (wasBorn ? 100 : backoff);
    if (reason != session.lastProblem) Say(reason + (wasBorn ? "; data is kept in the store meanwhile" : ""));
    session.lastProblem = reason;
}

void SendStored(BridgeNode& node) {
    BridgeSession& session = node.session;
    if (session.nextToSend < FirstStoredNumber(node.store)) session.nextToSend = FirstStoredNumber(node.store);
    while (session.nextToSend < node.store.nextNumber && session.inFlight.size() < sendWindow) {
        uint64_t number = session.nextToSend++;
        StoredMessage message;
        if (!ReadStored(node.store, number, message)) continue;
        if (IsSupersededByBirth(node, message.topic, number)) {
            AcknowledgeStored(node.store, number);
            continue;
        }
        std::string payload;
        uint8_t seq = static_cast<uint8_t>(session.seq + 1);
        if (!RestampPayload(message.payload, seq, number < session.firstLive, payload)) {
            Say("a stored message of " + message.topic + " does not parse; dropped");
            AcknowledgeStored(node.store, number);
            ++node.store.dropped;
            continue;
        }
        int mid = 0;
        if (!PublishOnLink(session.link, message.topic, payload, 1, mid)) {
            session.nextToSend = number;
            return;
        }
        session.seq = seq;
        session.inFlight.push_back(InFlight{mid, number});
    }
}

uint8_t TakeNextSeq(BridgeSession& session) {
    session.seq = static_cast<uint8_t>(session.seq + 1);
    return session.seq;
}

// A device's birth or death stored before this connection's births is out of date: the births
// say how each device is now.
bool IsSupersededByBirth(const BridgeNode& node, const std::string& topic, uint64_t number) {
    if (number >= node.session.firstLive) return false;
    return topic.find("/DBIRTH/") != std::string::npos || topic.find("/DDEATH/") != std::string::npos;
}

void Say(const std::string& text) { WriteNotice("zemhost bridge: " + text); }
}
