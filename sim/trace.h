// An optional trace of the card's traffic as readable text, into the file CIFSIM_TRACE names,
// and the writer of the plant's kept values.
// Lines are queued under the card's lock and written by FlushTrace after it is released, so that
// a slow or blocked trace file holds up only the tracing process, never the card's other users.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "cif_message.h"

namespace cifsim {
void TraceMessage(const char* direction, uint64_t atMicros, short rc, const CifMessage& message);
void TraceEvent(const char* what, uint64_t atMicros);
// The plant's values to be written to their file by the writer below (the latest copy for a
// file replaces an earlier one not yet written, which it includes).
void QueueValuesWrite(const std::string& path, uint64_t fingerprint, uint64_t order, std::vector<uint8_t> bytes);
// Writes the queued lines, in the order they were queued, and the queued values. Call it
// without the card's lock.
void FlushTrace();
}
