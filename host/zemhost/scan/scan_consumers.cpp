// Handing a scan's steps to several consumers.
#include "host/zemhost/scan/scan_consumer.h"

void ScanConsumers::OnSetUp(const ScanSetUp& setUp) {
    // The pointers are borrowed and used unchecked: each must be non-null and outlive the scan.
    for (ScanConsumer* consumer : consumers) consumer->OnSetUp(setUp);
}

void ScanConsumers::OnCycle(const ScanCycle& cycle) {
    for (ScanConsumer* consumer : consumers) consumer->OnCycle(cycle);
}

void ScanConsumers::OnWrite(const ScanWrite& write) {
    for (ScanConsumer* consumer : consumers) consumer->OnWrite(write);
}

void ScanConsumers::OnCycleEnd(const ScanCycleEnd& end) {
    for (ScanConsumer* consumer : consumers) consumer->OnCycleEnd(end);
}

void ScanConsumers::OnEnd(const ScanEnd& end) {
    // A consumer that has stopped is still called here, as in the other calls, so it must bear
    // calls after its stop.
    for (ScanConsumer* consumer : consumers) consumer->OnEnd(end);
}

bool ScanConsumers::HasStopped() const {
    // An empty list counts as not stopped.
    for (const ScanConsumer* consumer : consumers)
        if (consumer->HasStopped()) return true;
    return false;
}
