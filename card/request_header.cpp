#include "card/request_header.h"
#include "card/outstanding.h"

namespace {
constexpr uint8_t cardReceiver = 1;
constexpr uint8_t driverSender = 16;
}

// Every request uses up a number, whether or not the card then accepts it. A number whose late
// reply may still come (a request given up on, by this process or another of the instance) is
// passed over: a request carrying it would take that reply as its own answer.
uint8_t StartRequest(InstanceArea* area, uint8_t command, uint8_t length) {
    const OutstandingRecord* record = OutstandingOf(area);
    uint8_t number = area->msgCounter;
    for (int skipped = 0; skipped < staleNumberSlots && IsStale(record, number); ++skipped)
        number = static_cast<uint8_t>(number + 1);
    area->msgCounter = static_cast<uint8_t>(number + 1);
    area->request.receiver = cardReceiver;
    area->request.sender = driverSender;
    area->request.length = length;
    area->request.number = number;
    area->request.answer = 0;
    area->request.f = 0;
    area->request.command = command;
    area->request.extension = 0;
    return number;
}
