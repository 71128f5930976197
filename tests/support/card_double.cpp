/*
 * Stands in for the card's library by running every entry point through Record, which logs the
 * call and then draws its result from that function's script. Output buffers are filled only when
 * that result is 0. A put also leaves its message in lastPut, from which a later get builds its
 * answer or takes the number to echo. All of this lives in one shared object, so a test has to
 * call ResetCard to shed what an earlier one scripted or recorded.
 */
#include "tests/support/card_double.h"
#include <cstring>
#include "cif_api.h"
#include "tests/support/virtual_clock.h"

namespace {
CardDouble card;

// Each call uses up one code: after Script(fn, {5, 0}) the first call gives 5, and the second and
// all later ones give 0.
short Next(CardFn fn) {
    auto& queue = card.results[static_cast<size_t>(fn)];
    if (queue.empty()) return 0;
    short rc = queue.front();
    queue.pop_front();
    return rc;
}

// The call is stored before its result is drawn, so calls scripted to fail still show in Sequence,
// Requests and Count.
short Record(CardFn fn, unsigned short c, unsigned short a = 0, unsigned short b = 0, uint32_t t = 0,
             const CifMessage* m = nullptr) {
    CardCall call{fn, c, a, b, t, {}};
    if (m) call.message = *m;
    card.calls.push_back(call);
    return Next(fn);
}

// Clears the whole buffer first, so a caller asking for more than the record holds gets zeros
// behind it: 64 bytes asked of the 56-byte board info end in 8 zeros.
void Fill(void* buffer, unsigned short size, const uint8_t* from, size_t have) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, from, size < have ? size : have);
}
}

void CardDouble::Script(CardFn fn, std::initializer_list<short> codes) {
    for (short c : codes) results[static_cast<size_t>(fn)].push_back(c);
}

std::vector<CardFn> CardDouble::Sequence() const {
    std::vector<CardFn> out;
    for (const CardCall& c : calls) out.push_back(c.fn);
    return out;
}

std::vector<CifMessage> CardDouble::Requests() const {
    std::vector<CifMessage> out;
    for (const CardCall& c : calls)
        if (c.fn == CardFn::Put) out.push_back(c.message);
    return out;
}

int CardDouble::Count(CardFn fn) const {
    int n = 0;
    for (const CardCall& c : calls) n += c.fn == fn;
    return n;
}

CardDouble& Card() { return card; }
// Assigns into the same object, so references obtained from Card() stay valid.
void ResetCard() { card = CardDouble{}; }

extern "C" {
short CIF_API DevOpenDriver(unsigned short c) { return Record(CardFn::Open, c); }
short CIF_API DevCloseDriver(unsigned short c) { return Record(CardFn::Close, c); }
short CIF_API DevInitBoard(unsigned short c, void*) { return Record(CardFn::InitBoard, c); }
short CIF_API DevExitBoard(unsigned short c) { return Record(CardFn::ExitBoard, c); }
short CIF_API DevReset(unsigned short c, unsigned short mode, uint32_t timeoutMs) {
    return Record(CardFn::Reset, c, mode, 0, timeoutMs);
}
short CIF_API DevGetBoardInfo(unsigned short c, unsigned short size, void* buffer) {
    short rc = Record(CardFn::BoardInfo, c, size);
    if (rc == 0) Fill(buffer, size, card.boardInfo.data(), card.boardInfo.size());
    return rc;
}
short CIF_API DevGetInfo(unsigned short c, unsigned short number, unsigned short size, void* buffer) {
    // The info number is recorded as a and the size as b. A number other than 2, 3 or 6 returns 0
    // with the buffer untouched.
    short rc = Record(CardFn::Info, c, number, size);
    if (rc != 0) return rc;
    if (number == 2) Fill(buffer, size, card.versionInfo.data(), card.versionInfo.size());
    else if (number == 3) Fill(buffer, size, card.firmwareInfo.data(), card.firmwareInfo.size());
    else if (number == 6) Fill(buffer, size, card.deviceInfo.data(), card.deviceInfo.size());
    return rc;
}
short CIF_API DevPutMessage(unsigned short c, CifMessage* message, uint32_t timeoutMs) {
    // Set whatever the scripted result, so even a put that fails becomes the request that the next
    // get answers.
    card.lastPut = *message;
    return Record(CardFn::Put, c, 0, 0, timeoutMs, message);
}
short CIF_API DevGetMessage(unsigned short c, unsigned short size, CifMessage* message, uint32_t timeoutMs) {
    short rc = Record(CardFn::Get, c, size, 0, timeoutMs);
    // A failing get leaves the scripted replies queued for the next successful one.
    if (rc != 0) return rc;
    if (card.replies.empty()) {
        *message = card.lastPut;
        message->f = 0;
        // A read is answered as a station answers the longest block: with every value byte.
        if (message->command == cifCommandRequest && message->data[7] == cifServiceRead) message->length = 8 + 236;
        return 0;
    }
    ScriptedReply reply = card.replies.front();
    card.replies.pop_front();
    // The delay is not compared with timeoutMs: a reply delayed beyond it still returns 0, and a
    // timeout has to be scripted as a result code.
    AdvanceVirtualClock(reply.delayMicros);
    *message = reply.message;
    // Clearing numberFromRequest lets a test deliver a reply whose number does not match the
    // request.
    if (reply.numberFromRequest) message->number = card.lastPut.number;
    return 0;
}
short CIF_API DevGetTaskState(unsigned short c, unsigned short task, unsigned short size, void* buffer) {
    short rc = Record(CardFn::TaskState, c, task, size);
    if (rc != 0) return rc;
    std::array<uint8_t, 64> state = card.taskState;
    if (!card.taskStates.empty()) {
        state = card.taskStates.front();
        card.taskStates.pop_front();
    }
    Fill(buffer, size, state.data(), state.size());
    return 0;
}
}
