// Any reply from the card to a lookup, a single read and a block read of every memtype.
#include <cstdint>
#include <cstring>
#include "card/lookup.h"
#include "exchange/block.h"
#include "exchange/single.h"
#include "fuzz/replay_card.h"
#include "instance_area.h"
#include "function_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the CR and the block count, the second the memtype, the third the swap
    // setting; the rest is served as replies.
    if (size < 3) return 0;
    static InstanceArea area;
    std::memset(&area, 0, sizeof area);
    std::memset(area.commState, 1, sizeof area.commState);
    std::memset(area.protocolByCr, '7', sizeof area.protocolByCr);
    std::memset(area.formatByCr, 'N', sizeof area.formatByCr);
    // The three CRs reachable below differ: 1 has '7' with 'N', 2 has '7' with 'P', 3 has '2' with
    // 'S'.
    area.protocolByCr[3] = '2';
    area.formatByCr[3] = 'S';
    area.formatByCr[2] = 'P';
    area.convertSiemens = 1;
    area.swapAll = data[2] & 1;
    area.boardReady = 1;
    area.timeoutMs = 1;
    // The lookup consumes replies first and the two reads go on from where it stopped.
    ReplayFrom(data + 3, size - 3);

    CallRecord call{&area, functionSingleRead, 94, 0, nullptr};
    uint8_t description[objectDescriptionSize];
    GetObjectByName(&area, 1, "SPEED", description);

    alignas(8) uint8_t value[1024];
    GateRecord::ExchangeView gate{};
    gate.cr = 1 + data[0] % 3;
    gate.memtype = 1 + data[1] % 10;
    gate.objAddr = (10 << 16) | (40 << 8);
    gate.bit = -1;
    gate.count = 1;
    gate.value = value;
    call.params = &gate;
    SingleRead(&call);
    // Gives 1 to 236. The same byte chose the CR, so a byte of 5 asks for 6 values from CR 3.
    gate.count = 1 + data[0] % 236;
    call.function = functionBlockRead;
    BlockRead(&call);
    return 0;
}
