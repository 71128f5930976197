// The node's session with its broker: connecting (a new bdSeq and will each time), the births,
// sending the stored messages in order once the broker has the births, their acknowledgements,
// losing the connection and trying again, the death at the end.
#pragma once
#include <deque>
#include <string>
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"

struct BridgeLogin {
    std::vector<BrokerAddress> brokers;
    std::string clientId;
    std::string user;
    std::string password;
};

// One turn: connects when it is time to, takes acknowledgements and a lost connection, sends
// the births after a connection is made and then the stored messages; what arrived on the
// command topics goes to incoming. healthValues: as CollectHealth gives them, for a birth.
void ServiceSession(BridgeNode& node, const BridgeLogin& login, const std::vector<uint64_t>& healthValues,
                    std::deque<IncomingMessage>& incoming);
bool IsOnline(const BridgeNode& node);
// Births again on this connection (a rebirth command): NBIRTH with seq 0, then each DBIRTH.
void SendBirths(BridgeNode& node, const std::vector<uint64_t>& healthValues);
// A message straight to the broker, QoS 0, with the session's next seq in its payload
// (node data); false when not online.
bool PublishNow(BridgeNode& node, const std::string& topic, const std::string& payloadWithoutSeq);
// Appends a message to the store (counting what the store dropped to make room).
void StoreMessage(BridgeNode& node, const std::string& topic, const std::string& payload);
// Next Server: the connection is ended (its death sent) and the next broker of the list taken.
void MoveToNextBroker(BridgeNode& node, const BridgeLogin& login);
// The end: waits up to waitMs for the stored messages to be acknowledged, sends the death and
// disconnects.
void EndSession(BridgeNode& node, const BridgeLogin& login, int waitMs);
