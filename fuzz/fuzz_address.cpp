// Any address text, host type and block size through SingleParse and BlockParse.
#include <cstdint>
#include <cstring>
#include <vector>
#include "address/gate_checks.h"
#include "instance_area.h"
#include "function_number.h"

namespace {
void Configure(InstanceArea& area) {
    // 0xFF stands for no entry, so a letter outside the list below has no CR. The tables are
    // refilled for every input because the static area keeps its contents between calls.
    std::memset(area.crByLetter, 0xFF, sizeof area.crByLetter);
    std::memset(area.letterByCr, 0xFF, sizeof area.letterByCr);
    std::memset(area.protocolByCr, 0xFF, sizeof area.protocolByCr);
    std::memset(area.formatByCr, 0xFF, sizeof area.formatByCr);
    // The lines mix two protocol and three format characters with zero, positive and negative
    // biases. 'A' and 'a' are separate entries.
    const struct { uint8_t letter, cr; char protocol, format; int16_t bias; } lines[] = {
        {'A', 1, '7', 'N', 0}, {'B', 2, '7', 'P', 0}, {'C', 3, '2', 'S', 100}, {'a', 4, '2', 'N', -1},
        {0xFE, 99, '7', 'P', 0},
    };
    for (const auto& l : lines) {
        area.crByLetter[l.letter] = l.cr;
        area.biasByLetter[l.letter] = l.bias;
        area.protocolByCr[l.cr] = l.protocol;
        area.formatByCr[l.cr] = l.format;
    }
    area.boardReady = 1;
    std::memset(area.commState, 1, sizeof area.commState);
    area.timeoutMs = 10;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static InstanceArea area;
    Configure(area);
    std::vector<char> text(data + 2, data + size);
    // The input brings no terminator of its own; a zero byte inside it ends the text earlier.
    text.push_back('\0');
    GateRecord::ParseView gate{};
    gate.addressText = text.data();
    // Gives 0 to 8: a first byte of 20 becomes 2.
    gate.hostType = data[0] % 9;
    gate.blockSize = data[1];
    CallRecord call{&area, functionSingleParse, 93, 0, &gate};
    SingleParse(&call);
    // A fresh record, so that nothing SingleParse left in the first one reaches BlockParse.
    GateRecord::ParseView block{};
    block.addressText = text.data();
    block.blockSize = data[1];
    call.params = &block;
    call.function = functionBlockParse;
    BlockParse(&call);
    return 0;
}
