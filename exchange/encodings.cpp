/*
 * Answers from the area's settings whether a station's values need byte swapping or Siemens float
 * conversion.
 */
#include "exchange/encodings.h"
#include "codes.h"
#include "gate_types.h"

bool SwapApplies(const InstanceArea* area, uint8_t cr) {
    uint8_t all = area->swapAll;
    // A CR past the table counts as unswapped, so only swapAll can turn swapping on.
    uint8_t byCr = cr < tableSize ? area->swapByCr[cr] : 0;
    return all == 1 || byCr == 1;
}

bool SiemensApplies(const InstanceArea* area, uint8_t cr, int32_t memtype) {
    if (!GateTypeOf(memtype).siemensFloat || cr >= tableSize) return false;
    uint8_t convert = area->convertSiemens;
    char protocol = area->protocolByCr[cr];
    char format = area->formatByCr[cr];
    return convert == 1 && protocol == protocolFdl && format == formatSiemens;
}
