// The message exchanged with the card's mailbox: an 8-byte header and up to 280 data bytes.
#pragma once
#include <cstdint>

constexpr int cifDataBytes = 280;

struct CifMessage {
    uint8_t receiver;
    uint8_t sender;
    uint8_t length;     // data bytes that follow the header
    uint8_t number;     // request number, echoed by the reply
    uint8_t answer;
    uint8_t f;          // fault code of a reply, 0 when positive
    uint8_t command;
    uint8_t extension;
    uint8_t data[cifDataBytes];
};
static_assert(sizeof(CifMessage) == 288);

// Commands, services and reply fault codes of the card.
constexpr uint8_t cifCommandRequest = 17;
constexpr uint8_t cifCommandLookup = 66;
constexpr uint8_t cifServiceRead = 130;
constexpr uint8_t cifServiceWrite = 131;
constexpr uint8_t cifServiceAbort = 165;
constexpr uint8_t ALI_CNT_INITIALIZING = 65;
constexpr uint8_t ALI_CNT_ABORT = 66;
constexpr uint8_t ALI_CNT_ERROR = 128;
constexpr uint8_t ALI_REMOTE_ERROR = 129;
constexpr uint8_t ALI_F_VFD_WRONG_STATE = 135;
constexpr short DRV_DEV_GET_TIMEOUT = -18;
constexpr short DRV_DEV_GET_NO_MESSAGE = -19;
constexpr short DRV_DEV_RESET_AGAIN = -20;
