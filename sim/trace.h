// An optional trace of the card's traffic as readable text, into the file CIFSIM_TRACE names.
// Lines are queued under the card's lock and written by FlushTrace after it is released, so that
// a slow or blocked trace file holds up only the tracing process, never the card's other users.
#pragma once
#include <cstdint>
#include "cif_message.h"

namespace cifsim {
void TraceMessage(const char* direction, uint64_t atMicros, short rc, const CifMessage& message);
void TraceEvent(const char* what, uint64_t atMicros);
// Writes the queued lines, in the order they were queued. Call it without the card's lock.
void FlushTrace();
}
