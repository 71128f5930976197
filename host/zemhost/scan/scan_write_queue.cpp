// The writes waiting for the scan.
#include "host/zemhost/scan/scan_write_queue.h"

void PushScanWrite(ScanWriteQueue& queue, const ScanWriteRequest& request) {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.waiting.push_back(request);
}

std::vector<ScanWriteRequest> TakeScanWrites(ScanWriteQueue& queue) {
    std::vector<ScanWriteRequest> taken;
    std::lock_guard<std::mutex> hold(queue.lock);
    taken.swap(queue.waiting);
    return taken;
}
