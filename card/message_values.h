// Where a gate's value bytes stand in the request to send and in the reply taken: the exchange
// places values and takes them out through these, and never sees the message's layout.
#pragma once
#include <cstdint>
#include "card/request.h"
#include "instance_area.h"

// Room for requestValueLimit bytes from here on.
inline uint8_t* RequestValues(InstanceArea* area) { return area->request.data + valueDataOffset; }
inline const uint8_t* ReplyValues(const InstanceArea* area) { return area->reply.data + valueDataOffset; }
