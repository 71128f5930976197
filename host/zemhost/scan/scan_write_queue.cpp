// The writes waiting for the scan.
#include "host/zemhost/scan/scan_write_queue.h"

void PushScanWrite(ScanWriteQueue& queue, const ScanWriteRequest& request) {
    LockThreads(queue.lock);
    queue.waiting.push_back(request);
    UnlockThreads(queue.lock);
}

std::vector<ScanWriteRequest> TakeScanWrites(ScanWriteQueue& queue) {
    std::vector<ScanWriteRequest> taken;
    LockThreads(queue.lock);
    // The swap holds the lock for a moment, not for the writes themselves; a request pushed after
    // it waits for the next take.
    taken.swap(queue.waiting);
    UnlockThreads(queue.lock);
    return taken;
}
