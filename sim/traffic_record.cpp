// The traffic record of one card in this process: a ring of the latest records, so that a
// process that exchanges for days keeps a fixed amount of memory for it.
#include "sim/card_handle.h"

namespace cifsim {

void KeepTrafficRecord(CardHandle& handle, const TrafficRecord& record) {
    std::vector<TrafficRecord>& ring = handle.traffic;
    if (ring.size() < trafficRecordLimit) {
        ring.push_back(record);
        if (ring.size() == trafficRecordLimit) handle.trafficOldest = 0;
        return;
    }
    ring[handle.trafficOldest] = record;
    handle.trafficOldest = (handle.trafficOldest + 1) % trafficRecordLimit;
}

std::vector<TrafficRecord> TrafficInOrder(const CardHandle& handle) {
    const std::vector<TrafficRecord>& ring = handle.traffic;
    if (ring.size() < trafficRecordLimit) return ring;
    std::vector<TrafficRecord> ordered(ring.begin() + static_cast<long>(handle.trafficOldest), ring.end());
    ordered.insert(ordered.end(), ring.begin(), ring.begin() + static_cast<long>(handle.trafficOldest));
    return ordered;
}

}  // namespace cifsim
