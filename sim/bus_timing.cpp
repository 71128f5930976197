// A confirmed exchange on the bus, counted in bit times: the request telegram, the station's short
// acknowledgement, a poll telegram and the response telegram. Figures used: 11 bits per character
// with no gaps; 33 idle bit times before each telegram the master sends; a variable-length telegram
// carries 9 characters around its data unit, a poll telegram 6 characters (fixed length, no data);
// the short acknowledgement is one character; the station answers after 11 bit times, the shortest
// response delay. The card's message data (8 bytes of header fields plus values) stands for the data
// unit. At 12 Mbit/s a 2-byte read comes to about 50 us and a 240-byte one to about 0.27 ms; at
// 1.5 Mbit/s about 0.4 ms and 2.1 ms.
#include "sim/bus_timing.h"

namespace cifsim {

namespace {
constexpr uint64_t bitsPerChar = 11;
constexpr uint64_t idleBits = 33;
constexpr uint64_t frameChars = 9;
constexpr uint64_t pollChars = 6;
constexpr uint64_t ackChars = 1;
constexpr uint64_t responseDelayBits = 11;
}  // namespace

uint64_t BusTimeMicros(uint32_t baudRate, unsigned requestDataBytes, unsigned replyDataBytes) {
    if (baudRate == 0) return 0;
    uint64_t bits = idleBits + bitsPerChar * (frameChars + requestDataBytes)  // request
                    + responseDelayBits + bitsPerChar * ackChars               // short acknowledgement
                    + idleBits + bitsPerChar * pollChars                       // poll
                    + responseDelayBits + bitsPerChar * (frameChars + replyDataBytes);  // response
    return (bits * 1000000 + baudRate - 1) / baudRate;
}

}  // namespace cifsim
