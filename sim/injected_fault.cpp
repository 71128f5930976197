// Shorthands for the negative replies a test most often injects.
#include "sim/injected_fault.h"
#include "cif_message.h"

namespace cifsim {

// Builds fault descriptions by filling in a default FaultSpec, so fields not set here keep their
// defaults: the reply faults are permanent and cover every service except abort.
FaultSpec RemoteError(uint8_t cr, uint8_t errClass, uint8_t errCode, uint16_t addDetail) {
    FaultSpec fault;
    fault.cr = cr;
    fault.code = ALI_REMOTE_ERROR;
    // The 16-bit detail goes low byte first: 0x1234 becomes 0x34, 0x12.
    fault.detail = {errClass, errCode, static_cast<uint8_t>(addDetail), static_cast<uint8_t>(addDetail >> 8)};
    return fault;
}

FaultSpec ConnectionError(uint8_t cr, uint8_t errCode) {
    FaultSpec fault;
    fault.cr = cr;
    fault.code = ALI_CNT_ERROR;
    fault.detail = {errCode};
    return fault;
}

FaultSpec AbortFault(uint8_t cr, uint8_t invokeId, uint8_t localGenerated, uint8_t abortId, uint8_t reason,
                     const std::vector<uint8_t>& addDetail) {
    FaultSpec fault;
    fault.cr = cr;
    fault.code = ALI_CNT_ABORT;
    // The fifth byte counts the additional bytes appended after it, so two of them give seven
    // detail bytes in all.
    fault.detail = {invokeId, localGenerated, abortId, reason, static_cast<uint8_t>(addDetail.size())};
    for (uint8_t b : addDetail) fault.detail.push_back(b);
    return fault;
}

FaultSpec CallFault(FaultKind kind, short rc, FaultSpan span, uint32_t count) {
    FaultSpec fault;
    fault.kind = kind;
    fault.rc = rc;
    fault.span = span;
    fault.count = count;
    return fault;
}

}  // namespace cifsim
