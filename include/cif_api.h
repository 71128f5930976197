// The card maker's device-driver library: ten functions, each returning a signed 16-bit code.
#pragma once
#include <cstdint>
#include "cif_message.h"

#if defined(_WIN32)
// On 32-bit Windows, __stdcall has the called function clear its arguments off the stack, so a
// declaration that disagrees with the library would unbalance the stack at each call.
#define CIF_API __stdcall
#else
#define CIF_API
#endif

extern "C" {
short CIF_API DevOpenDriver(unsigned short card);
short CIF_API DevCloseDriver(unsigned short card);
short CIF_API DevGetBoardInfo(unsigned short card, unsigned short size, void* buffer);
short CIF_API DevInitBoard(unsigned short card, void* reserved);
short CIF_API DevExitBoard(unsigned short card);
short CIF_API DevReset(unsigned short card, unsigned short mode, uint32_t timeoutMs);
// The message is passed by a non-const pointer, and timeoutMs is in milliseconds.
short CIF_API DevPutMessage(unsigned short card, CifMessage* message, uint32_t timeoutMs);
// The size is the room at message in bytes: 288 for a whole CifMessage, header included.
short CIF_API DevGetMessage(unsigned short card, unsigned short size, CifMessage* message, uint32_t timeoutMs);
short CIF_API DevGetTaskState(unsigned short card, unsigned short task, unsigned short size, void* buffer);
short CIF_API DevGetInfo(unsigned short card, unsigned short infoNumber, unsigned short size, void* buffer);
}

// Information numbers of DevGetInfo and sizes of the records the driver reads.
constexpr unsigned short cifInfoVersion = 2;
constexpr unsigned short cifInfoFirmware = 3;
constexpr unsigned short cifInfoDevice = 6;
// These sizes go with the buffer as the size argument, so the buffer must hold at least that many
// bytes.
constexpr unsigned short cifBoardInfoSize = 56;
constexpr unsigned short cifVersionInfoSize = 32;
constexpr unsigned short cifFirmwareInfoSize = 32;
constexpr unsigned short cifDeviceInfoSize = 6;
constexpr unsigned short cifTaskStateSize = 64;
constexpr unsigned short cifResetMode = 3;
constexpr uint32_t cifResetTimeoutMs = 5000;
