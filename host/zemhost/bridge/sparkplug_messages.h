// The payloads of the node's messages: births with every metric, data with the metrics that
// changed, deaths; and the node's own metric values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"

// The value a node metric has now.
uint64_t ReadNodeMetric(const BridgeNode& node, size_t metric);
std::string FormNodeBirth(const BridgeNode& node, uint64_t millis, const std::vector<uint64_t>& healthValues);
std::string FormNodeDeath(uint64_t bdSeq, uint64_t millis);
// Node data: the given node metrics with their values now (seq set).
std::string FormNodeData(const BridgeNode& node, const std::vector<size_t>& metrics, uint64_t millis, uint8_t seq);
std::string FormHealthData(const BridgeNode& node, const std::vector<uint64_t>& healthValues, uint64_t millis,
                           uint8_t seq);
std::string FormDeviceBirth(const BridgeNode& node, const BridgeDevice& device, uint64_t millis, uint8_t seq);
std::string FormDeviceDeath(uint64_t millis, uint8_t seq);
// Device data of the given metrics' current samples, without seq (given when it is sent).
std::string FormDeviceData(const BridgeNode& node, const std::vector<size_t>& metrics, uint64_t millis, bool withNames);
// A stored payload as it goes out: its seq, and its metrics marked historical when asked.
bool RestampPayload(const std::string& stored, uint8_t seq, bool historical, std::string& out);
