#include "card/bring_up.h"
#include "card/counters.h"
#include "card/card_port.h"
#include "codes.h"
#include "codec/byte_swap.h"
#include "host_log.h"
#include "instance_area.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t settleMs = 5000;
constexpr int textBytes = 16;
// Both rules are passed to err as the format itself, so they must not contain a percent sign.
constexpr const char* doubleRule = "================================================";
constexpr const char* singleRule = "------------------------------------------------";

// A 16-byte text of a card record, zero-terminated even when the card's is not.
struct CardText {
    // TextAt zeroes the whole array and fills only the first 16 bytes, so the 17th stays the
    // terminator.
    char text[textBytes + 1];
};

short ResetBoard(unsigned short card);
bool LogBoardInfo(unsigned short card);
bool LogVersionInfo(unsigned short card);
bool LogFirmwareInfo(unsigned short card);
bool LogDeviceInfo(unsigned short card);
CardText TextAt(const uint8_t* record, int offset);
uint32_t LittleEndianAt(const uint8_t* record, int size, int offset, int bytes);
}

ResultCode InitCifDev(InstanceArea* area) {
    unsigned short card = area->cardNumber;
    CountBringUp(area, false);

    short rc = CardPort().openDriver(card);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying to open device driver (DevOpenDriver) rc=%d", int{rc});
        return resultError;
    }
    rc = CardPort().initBoard(card, nullptr);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying init board (DevInitBoard) for card %d, rc=%d", int{card}, int{rc});
        return resultError;
    }
    rc = ResetBoard(card);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying to reset board (DevReset) for card %d, rc=%d", int{card}, int{rc});
        return resultError;
    }
    if (!LogBoardInfo(card) || !LogVersionInfo(card) || !LogFirmwareInfo(card) || !LogDeviceInfo(card))
        return resultError;
    area->boardReady = 1;
    CountBringUp(area, true);
    SleepMs(settleMs);
    return resultDone;
}

namespace {
// The card asks for a second reset with -20; its answer to that one stands.
short ResetBoard(unsigned short card) {
    short rc = CardPort().reset(card, cifResetMode, cifResetTimeoutMs);
    if (rc == DRV_DEV_RESET_AGAIN) rc = CardPort().reset(card, cifResetMode, cifResetTimeoutMs);
    return rc;
}

bool LogBoardInfo(unsigned short card) {
    uint8_t board[cifBoardInfoSize] = {};
    short rc = CardPort().getBoardInfo(card, cifBoardInfoSize, board);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying to get board information (DevGetBoardInfo) rc=%d", int{rc});
        return false;
    }
    int entry = 16 + 10 * card;
    CardText version = TextAt(board, 0);
    err(logLevelError, doubleRule);
    err(logLevelError, "RARUR> Driver Version: %s", version.text);
    err(logLevelError, "RARUR> Board Information for card Number %d:", int{card});
    err(logLevelError, "RARUR>       Available: %d",
        static_cast<int>(LittleEndianAt(board, cifBoardInfoSize, entry + 2, 2)));
    err(logLevelError, "RARUR>       Physical Address: %lx",
        static_cast<long>(LittleEndianAt(board, cifBoardInfoSize, entry + 4, 4)));
    err(logLevelError, "RARUR>       IRQ Number: %d",
        static_cast<int>(LittleEndianAt(board, cifBoardInfoSize, entry + 8, 2)));
    err(logLevelError, singleRule);
    return true;
}

bool LogVersionInfo(unsigned short card) {
    uint8_t version[cifVersionInfoSize] = {};
    short rc = CardPort().getInfo(card, cifInfoVersion, cifVersionInfoSize, version);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying to get version information (DevGetInfo) rc=%d", int{rc});
        return false;
    }
    CardText system = TextAt(version, 16);
    err(logLevelError, "RARUR> Version Information:");
    err(logLevelError, "RARUR>         Date         : %lx", static_cast<long>(SwapLong(version + 0)));
    err(logLevelError, "RARUR>         Device Number: %lx", static_cast<long>(SwapLong(version + 4)));
    err(logLevelError, "RARUR>         Serial Number: %lx", static_cast<long>(SwapLong(version + 8)));
    err(logLevelError, "RARUR>         Reserved     : %lx", static_cast<long>(SwapLong(version + 12)));
    err(logLevelError, "RARUR>         Operating System identifier : %s", system.text);
    err(logLevelError, singleRule);
    return true;
}

bool LogFirmwareInfo(unsigned short card) {
    uint8_t firmware[cifFirmwareInfoSize] = {};
    short rc = CardPort().getInfo(card, cifInfoFirmware, cifFirmwareInfoSize, firmware);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying to get firmware information (DevGetInfo) rc=%d", int{rc});
        return false;
    }
    CardText name = TextAt(firmware, 0);
    CardText version = TextAt(firmware, 16);
    err(logLevelError, "RARUR> Firmware Information:");
    err(logLevelError, "RARUR>          Name: %s", name.text);
    err(logLevelError, "RARUR>          Version: %s", version.text);
    err(logLevelError, singleRule);
    return true;
}

bool LogDeviceInfo(unsigned short card) {
    uint8_t device[cifDeviceInfoSize] = {};
    short rc = CardPort().getInfo(card, cifInfoDevice, cifDeviceInfoSize, device);
    if (rc != 0) {
        err(logLevelError, "RARUR> Error trying to device information (DevGetInfo) rc=%d", int{rc});
        return false;
    }
    char identifier[4] = {static_cast<char>(device[3]), static_cast<char>(device[4]),
                          static_cast<char>(device[5]), 0};
    err(logLevelError, "RARUR> Device Information:");
    err(logLevelError, "RARUR>        Type: %d", int{device[1]});
    err(logLevelError, "RARUR>        Model: %d", int{device[2]});
    err(logLevelError, "RARUR>        Identifier: %s", identifier);
    err(logLevelError, doubleRule);
    return true;
}

// There is no bounds check here, so the caller must pass an offset with 16 bytes of the record
// behind it.
CardText TextAt(const uint8_t* record, int offset) {
    CardText out{};
    for (int i = 0; i < textBytes; ++i) out.text[i] = static_cast<char>(record[offset + i]);
    return out;
}

// The card number comes from the initialization file, which keeps it to 0..3; a field that
// would lie beyond the record reads as 0 rather than past the buffer.
uint32_t LittleEndianAt(const uint8_t* record, int size, int offset, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        if (offset + i < size) value |= uint32_t{record[offset + i]} << (8 * i);
    return value;
}
}
