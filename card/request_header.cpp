#include "card/request_header.h"
#include "host_log.h"

namespace {
constexpr uint8_t cardReceiver = 1;
constexpr uint8_t driverSender = 16;
}

// Every request uses up a number, whether or not the card then accepts it. A number whose late
// reply may still come (a request given up on, by this process or another of the instance) is
// passed over: a request carrying it would take that reply as its own answer.
uint8_t StartRequest(InstanceArea* area, OutstandingRecord* record, uint8_t command, uint8_t length) {
    uint8_t number = TakeNumber(record, area->msgCounter);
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

void LogRequestFields(const char* format, const InstanceArea* area) {
    int index = area->request.data[2] | (area->request.data[3] << 8);
    err(logLevelError, format, int{area->request.data[0]}, index, int{area->request.data[4]},
        int{area->request.data[6]}, int{area->request.data[7]});
}
