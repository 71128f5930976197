// The writes a scan is asked to do: the loop takes them all between two cycles, after the
// reads of the one before. Any thread may add to it (a broker's callback, say) while the scan
// runs; the loop alone takes from it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "platform/thread_lock.h"

struct ScanWriteRequest {
    size_t gate = 0;         // index into the scan's gates (ScanSetUp::gates)
    std::string name;        // as the user named the gate (a list name or an address)
    std::string valueText;   // the value as text, read by the gate's type when it is written
};

struct ScanWriteQueue {
    ScanWriteQueue() : lock(CreateThreadLock()) {}
    ~ScanWriteQueue() { DestroyThreadLock(lock); }
    ScanWriteQueue(const ScanWriteQueue&) = delete;
    ScanWriteQueue& operator=(const ScanWriteQueue&) = delete;
    ThreadLock* lock;
    std::vector<ScanWriteRequest> waiting;
};

void PushScanWrite(ScanWriteQueue& queue, const ScanWriteRequest& request);
// All waiting writes, in the order they were added; the queue is empty after.
std::vector<ScanWriteRequest> TakeScanWrites(ScanWriteQueue& queue);
