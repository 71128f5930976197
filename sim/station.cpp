// Answering requests: read, write, abort and name lookup on the stations' object dictionaries.
#include "sim/station.h"
#include <cstring>
#include "sim/bus_timing.h"
#include "sim/control.h"
#include "sim/fault_match.h"
#include "sim/values.h"

namespace cifsim {

namespace {
constexpr uint16_t philipsBlockBytes = 128;
constexpr unsigned requestHead = 8;  // data bytes 0-7 of a read or write, echoed in the reply

void AnswerCommandRequest(CardState& state, const CifMessage& request, uint64_t now, CifMessage& reply);
void ReadOrWrite(CardState& state, SimStation& station, const CifMessage& request, uint64_t now, CifMessage& reply);
bool Span(const SimStation& station, const SimObject& object, const CifMessage& request, unsigned& offset,
          unsigned& bytes, uint8_t& errClass, uint8_t& errCode);
bool IsPhilipsBlock(const SimStation& station, const SimObject& object);
void AnswerLookup(CardState& state, const CifMessage& request, uint64_t now, CifMessage& reply);
void LookupName(const CifMessage& request, char* name, size_t size);
SimObject* FindByName(CardState& state, const SimStation& station, const char* name);
void StartReply(const CifMessage& request, CifMessage& reply);
void Negative(CifMessage& reply, unsigned detailAt, uint8_t f, const uint8_t* detail, unsigned detailLength);
void RemoteNegative(CifMessage& reply, unsigned detailAt, uint8_t errClass, uint8_t errCode);
void ConnectionNegative(CifMessage& reply, unsigned detailAt, uint8_t errCode);
}  // namespace

// Faults are gathered before the request is carried out and decide how far it gets: no reply at
// all, a prepared negative reply, or normal processing by command. The bus time and delay are
// worked out last, because they depend on the final reply length.
Answer AnswerRequest(CardState& state, const CifMessage& request, uint64_t now) {
    Answer answer;
    MessageFaults faults = GatherMessageFaults(state, request, RequestIndex(state, request));
    // The request is dropped before any station sees it, so a write hit by this fault changes no
    // object. The returned answer has reply false and both times 0.
    if (faults.noReply) return answer;
    answer.reply = true;
    CifMessage& reply = answer.message;
    StartReply(request, reply);
    // A reply fault replaces the processing entirely: neither the ring nor the connection is
    // checked and no object is read or written. For anything but a lookup the request's first 8
    // bytes are echoed and the fault's detail follows them; a lookup's detail starts at byte 0.
    if (faults.replyFault != nullptr) {
        unsigned detailAt = request.command == cifCommandLookup ? 0 : requestHead;
        if (detailAt) std::memcpy(reply.data, request.data, requestHead);
        Negative(reply, detailAt, faults.replyFault->code, faults.replyFault->detail, faults.replyFault->detailLength);
    } else if (request.command == cifCommandRequest) {
        AnswerCommandRequest(state, request, now, reply);
    } else if (request.command == cifCommandLookup) {
        AnswerLookup(state, request, now, reply);
    } else {
        reply.f = faultUnknownCommand;
    }
    // The cast makes number 255 wrap to 0.
    if (faults.wrongNumber) reply.number = static_cast<uint8_t>(request.number + 1);
    answer.busMicros = BusTimeMicros(state.baudRate, request.length, reply.length);
    // Lateness is added to the delay but not to busMicros, so a late reply does not occupy the bus
    // for longer. With 900 us on the bus and lateMs 5, the delay is 5900 us.
    answer.delayMicros = answer.busMicros + uint64_t{faults.lateMs} * 1000;
    return answer;
}

bool InRing(const CardState& state, uint64_t now) { return !state.holdOutOfRing && now >= state.ringJoinMicros; }

// The bound is inclusive: a station down until 5000 is connected again at 5000. heldDown overrides
// the time.
bool Connected(const SimStation& station, uint64_t now) {
    return !station.heldDown && now >= station.downUntilMicros;
}

// Returns a pointer into the card state, so changes made through it last. If two used stations
// shared a CR, the first in the array would answer.
SimStation* FindStation(CardState& state, uint8_t cr) {
    for (SimStation& station : state.stations)
        if (station.used && station.cr == cr) return &station;
    return nullptr;
}

// Each station owns a contiguous slice of the shared objects array, from firstObject for
// objectCount entries. Searching only that slice lets two stations use the same index for
// different objects.
SimObject* FindObject(CardState& state, const SimStation& station, uint16_t index) {
    for (int o = station.firstObject; o < station.firstObject + station.objectCount; ++o)
        if (state.objects[o].index == index) return &state.objects[o];
    return nullptr;
}

// For a read or write the index is taken from bytes 2 and 3, low byte first (0x34, 0x12 gives
// 0x1234), without checking that such an object exists. A lookup carries only a name, so it is
// resolved here in the same way as AnswerLookup does it later.
int32_t RequestIndex(CardState& state, const CifMessage& request) {
    if (request.command == cifCommandRequest) return request.data[2] | (request.data[3] << 8);
    if (request.command != cifCommandLookup) return -1;
    SimStation* station = FindStation(state, request.data[0]);
    if (station == nullptr) return -1;
    char name[objectNameBytes + 1];
    LookupName(request, name, sizeof name);
    const SimObject* object = FindByName(state, *station, name);
    return object == nullptr ? -1 : object->index;
}

namespace {
void AnswerCommandRequest(CardState& state, const CifMessage& request, uint64_t now, CifMessage& reply) {
    // Echoed before any check, so that positive and negative replies alike carry the request's
    // head; error detail goes in behind it at byte 8.
    std::memcpy(reply.data, request.data, requestHead);
    reply.length = requestHead;
    if (!InRing(state, now)) {
        reply.f = ALI_F_VFD_WRONG_STATE;
        return;
    }
    SimStation* station = FindStation(state, request.data[0]);
    if (station == nullptr) return ConnectionNegative(reply, requestHead, errCodeNoStation);
    uint8_t service = request.data[7];
    // An abort is handled before the connection check, so it also works on a connection that is
    // already down and then restarts the reconnect wait.
    if (service == cifServiceAbort) {
        // A station that is down forever stays so; the guard keeps an abort from giving it a
        // finite reconnect time.
        if (station->downUntilMicros < forever) station->downUntilMicros = now + uint64_t{station->reconnectMs} * 1000;
        EndFaultsUntilAbort(state, station->cr);
        CancelRepliesOnTheirWay(state, station->cr, now);
        return;
    }
    if (!Connected(*station, now)) return ConnectionNegative(reply, requestHead, errCodeNotEstablished);
    if (service != cifServiceRead && service != cifServiceWrite)
        return RemoteNegative(reply, requestHead, classService, codeServiceUnknown);
    ReadOrWrite(state, *station, request, now, reply);
}

void ReadOrWrite(CardState& state, SimStation& station, const CifMessage& request, uint64_t now, CifMessage& reply) {
    uint16_t index = static_cast<uint16_t>(request.data[2] | (request.data[3] << 8));
    SimObject* object = FindObject(state, station, index);
    if (object == nullptr) return RemoteNegative(reply, requestHead, classDefinition, codeObjectUndefined);
    unsigned offset = 0, bytes = 0;
    uint8_t errClass = 0, errCode = 0;
    // Span's check of offset and bytes is what keeps both copies below inside the object's value
    // and the read reply within its one-byte length.
    if (!Span(station, *object, request, offset, bytes, errClass, errCode))
        return RemoteNegative(reply, requestHead, errClass, errCode);
    if (request.data[7] == cifServiceRead) {
        // Must come before the copy, or the reply would carry the live value of an earlier time.
        RefreshLive(station, *object, now);
        std::memcpy(reply.data + requestHead, object->value + offset, bytes);
        reply.length = static_cast<uint8_t>(requestHead + bytes);
        return;
    }
    // The comparison keeps the unsigned subtraction from wrapping when the message is shorter than
    // its head.
    unsigned given = request.length > requestHead ? request.length - requestHead : 0;
    bool isString = request.data[6] == typeString;
    // A string may come shorter than the object; the rest of the object is cleared.
    if (given < bytes && !isString) return RemoteNegative(reply, requestHead, classAccess, codeLengthMismatch);
    // Data beyond the addressed bytes is ignored: 6 bytes given for a 4-byte span moves 4. A
    // 10-byte string given 3 bytes gets those 3 and 7 zeros.
    unsigned moved = given < bytes ? given : bytes;
    std::memcpy(object->value + offset, request.data + requestHead, moved);
    if (moved < bytes) std::memset(object->value + offset + moved, 0, bytes - moved);
    reply.length = requestHead;
}

// Where in the object's value a read or write starts and how many bytes it moves, or false with
// the remote error the station gives.
bool Span(const SimStation& station, const SimObject& object, const CifMessage& request, unsigned& offset,
          unsigned& bytes, uint8_t& errClass, uint8_t& errCode) {
    uint8_t subindex = request.data[4];
    // A count of 0 means one element, except for a whole array or record, where the raw byte is
    // looked at again below.
    unsigned count = request.data[5] == 0 ? 1 : request.data[5];
    uint8_t type = request.data[6];
    // The default error for every refusal in this function; a type conflict changes only the code
    // and keeps the class.
    errClass = classAccess;
    errCode = codeInvalidAddress;
    unsigned size = ElementBytes(type);
    if (station.protocol == static_cast<uint8_t>(Protocol::Fdl)) {
        // An FDL station is a memory area: the subindex is a byte offset into it.
        offset = subindex;
        // Has to precede the subtraction in the next statement, which would wrap for an offset
        // past the end. An offset equal to byteSize passes.
        if (offset > object.byteSize) return false;
        bytes = type == typeString ? (object.dataType == typeString ? object.stringLength : object.byteSize - offset)
                                   : count * size;
        if (type != typeString && size == 0) {
            errCode = codeTypeConflict;
            return false;
        }
    } else if (IsPhilipsBlock(station, object)) {
        // The word block of a Philips group takes any integer view of its 128 bytes.
        if (size == 0 || type == typeFloat) {
            errCode = codeTypeConflict;
            return false;
        }
        // Elements are numbered from 1 and are as wide as the requested type: subindex 3 with a
        // 2-byte type starts at byte 4. Subindex 0 and 1 both start at byte 0.
        offset = subindex > 0 ? (subindex - 1u) * size : 0;
        bytes = count * size;
    } else {
        if (type != object.dataType) {
            errCode = codeTypeConflict;
            return false;
        }
        if (type == typeString) {
            if (subindex > 1) return false;
            offset = 0;
            bytes = object.stringLength;
        } else if (object.objectCode == objectSimple) {
            if (subindex > 1 || count > 1) return false;
            offset = 0;
            bytes = size;
        } else {
            // Subindex 0 of an array or record is the whole of it from element 1.
            unsigned first = subindex == 0 ? 0 : subindex - 1u;
            // Only subindex 0 together with count 0 selects everything. With 10 two-byte elements
            // that is 20 bytes, while subindex 4 with count 3 gives offset 6 and 6 bytes.
            if (request.data[5] == 0 && subindex == 0) count = object.elements;
            if (first + count > object.elements) return false;
            offset = first * size;
            bytes = count * size;
        }
    }
    // The final bound for all three kinds of addressing, refused as an invalid address. Behind the
    // 8-byte head at most 247 bytes fit into a reply.
    return offset + bytes <= object.byteSize && requestHead + bytes <= 255;
}

// Recognised by an index whose last decimal digit is 7, such as 107, together with the exact size;
// other objects of the same station follow the ordinary type rules.
bool IsPhilipsBlock(const SimStation& station, const SimObject& object) {
    return station.format == static_cast<uint8_t>(Format::Philips) && object.index % 10 == 7 &&
           object.byteSize == philipsBlockBytes;
}

void AnswerLookup(CardState& state, const CifMessage& request, uint64_t now, CifMessage& reply) {
    // The length of a found object's description and of the out-of-ring reply. The negative
    // replies below overwrite it with the length of their detail.
    reply.length = 8;
    if (!InRing(state, now)) {
        reply.f = ALI_F_VFD_WRONG_STATE;
        return;
    }
    SimStation* station = FindStation(state, request.data[0]);
    if (station == nullptr) return ConnectionNegative(reply, 0, errCodeNoStation);
    if (!Connected(*station, now)) return ConnectionNegative(reply, 0, errCodeNotEstablished);
    char name[objectNameBytes + 1];
    LookupName(request, name, sizeof name);
    const SimObject* object = FindByName(state, *station, name);
    if (object == nullptr) return RemoteNegative(reply, 0, classDefinition, codeObjectUndefined);
    // The index goes out low byte first. Bytes 3, 5 and 7 are not set here and stay zero from
    // StartReply.
    reply.data[0] = static_cast<uint8_t>(object->index);
    reply.data[1] = static_cast<uint8_t>(object->index >> 8);
    reply.data[2] = object->objectCode;
    reply.data[4] = object->dataType;
    reply.data[6] = object->stringLength;
}

// The name of a lookup request, from data byte 4 to its zero byte, within the message.
void LookupName(const CifMessage& request, char* name, size_t size) {
    size_t end = request.length < cifDataBytes ? request.length : cifDataBytes;
    size_t n = 0;
    // Stops at the zero byte, the end of the message or a full buffer, whichever comes first. A
    // request of length 10 can give at most 6 characters, from bytes 4 to 9.
    for (size_t i = 4; i < end && request.data[i] != 0 && n + 1 < size; ++i) name[n++] = static_cast<char>(request.data[i]);
    name[n] = 0;
}

SimObject* FindByName(CardState& state, const SimStation& station, const char* name) {
    // Objects without a name are skipped, so an empty name in a request matches nothing.
    for (int o = station.firstObject; o < station.firstObject + station.objectCount; ++o)
        if (state.objects[o].name[0] != 0 && std::strcmp(state.objects[o].name, name) == 0) return &state.objects[o];
    return nullptr;
}

// Clearing first matters: f stays 0 and length stays 0 unless a later step sets them. Sender and
// receiver change places, and the number is copied so that the reply can be matched to its
// request.
void StartReply(const CifMessage& request, CifMessage& reply) {
    std::memset(&reply, 0, sizeof reply);
    reply.receiver = request.sender;
    reply.sender = request.receiver;
    reply.number = request.number;
    reply.command = request.command;
    reply.extension = request.extension;
}

// Leaves the bytes before detailAt as they are and counts them in the length. detailAt must not
// exceed cifDataBytes, or the clipping subtraction would wrap; the callers pass 0 or 8.
void Negative(CifMessage& reply, unsigned detailAt, uint8_t f, const uint8_t* detail, unsigned detailLength) {
    reply.f = f;
    if (detailAt + detailLength > cifDataBytes) detailLength = cifDataBytes - detailAt;
    std::memcpy(reply.data + detailAt, detail, detailLength);
    unsigned length = detailAt + detailLength;
    reply.length = static_cast<uint8_t>(length > 255 ? 255 : length);
}

// Four detail bytes, so the reply is 12 bytes long for a read or write and 4 for a lookup.
void RemoteNegative(CifMessage& reply, unsigned detailAt, uint8_t errClass, uint8_t errCode) {
    const uint8_t detail[4] = {errClass, errCode, 0, 0};
    Negative(reply, detailAt, ALI_REMOTE_ERROR, detail, 4);
}

void ConnectionNegative(CifMessage& reply, unsigned detailAt, uint8_t errCode) {
    Negative(reply, detailAt, ALI_CNT_ERROR, &errCode, 1);
}
}  // namespace

}  // namespace cifsim
