// An optional trace of the card's traffic as readable text, into the file CIFSIM_TRACE names.
#pragma once
#include <cstdint>
#include "cif_message.h"

namespace cifsim {
void TraceMessage(const char* direction, uint64_t atMicros, short rc, const CifMessage& message);
void TraceEvent(const char* what, uint64_t atMicros);
}
