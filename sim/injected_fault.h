// What the simulated card can be made to do wrong, and for how long.
#pragma once
#include <cstdint>
#include <vector>

namespace cifsim {

enum class FaultKind : uint8_t {
    ReplyFault,      // a negative reply with `code` and `detail`
    NoReply,         // the request is accepted and never answered
    LateReply,       // the reply arrives `delayMs` later than it would
    WrongNumber,     // the reply carries another number than the request's
    PutFails,        // DevPutMessage returns `rc`
    GetFails,        // DevGetMessage returns `rc` (the reply stays queued)
    OpenFails,       // DevOpenDriver returns `rc`
    InitFails,       // DevInitBoard
    ResetFails,      // DevReset
    BoardInfoFails,  // DevGetBoardInfo
    InfoFails,       // DevGetInfo (of `infoNumber`, 0 = any)
    TaskStateFails,  // DevGetTaskState
    ExitFails,       // DevExitBoard
    CloseFails,      // DevCloseDriver
    DeliverAfterAbort,  // an abort of the CR leaves its replies still on their way to arrive
};

enum class FaultSpan : uint8_t {
    Permanent,
    Count,           // the next `count` matching requests or calls
    UntilAbort,      // until an abort of the CR (a station that hangs until a warm start)
    Probability,     // each matching request or call with `probability`, under `seed`
};

// Which requests a message fault applies to.
constexpr uint8_t serviceRead = 1, serviceWrite = 2, serviceAbort = 4, serviceLookup = 8;
constexpr uint8_t servicesExceptAbort = serviceRead | serviceWrite | serviceLookup;

struct FaultSpec {
    FaultKind kind = FaultKind::ReplyFault;
    FaultSpan span = FaultSpan::Permanent;
    uint8_t cr = 0;                       // 0: any CR
    uint8_t services = servicesExceptAbort;
    int32_t index = -1;                   // -1: any object index
    uint8_t code = 0;                     // the reply's fault code
    // Detail bytes of a negative reply, placed where the driver reads them: from data byte 8 in the
    // reply to a read, write or abort, from data byte 0 in the reply to a name lookup.
    std::vector<uint8_t> detail;
    short rc = -1;                        // result of a failing call
    uint16_t infoNumber = 0;
    uint32_t delayMs = 0;                 // late reply
    uint32_t count = 1;
    double probability = 1.0;
    uint32_t seed = 1;
};

// Shorthands for the usual negative replies.
FaultSpec RemoteError(uint8_t cr, uint8_t errClass, uint8_t errCode, uint16_t addDetail = 0);
FaultSpec ConnectionError(uint8_t cr, uint8_t errCode);
FaultSpec AbortFault(uint8_t cr, uint8_t invokeId, uint8_t localGenerated, uint8_t abortId, uint8_t reason,
                     const std::vector<uint8_t>& addDetail = {});
FaultSpec CallFault(FaultKind kind, short rc, FaultSpan span = FaultSpan::Count, uint32_t count = 1);

}  // namespace cifsim
