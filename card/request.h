// Request exchange with the card's mailbox, and the abort.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"

// Request and reply data: the object's fields in bytes 0-7, the values from this byte on.
constexpr uint32_t valueDataOffset = 8;
// Longest value data of one request; the block checks keep to it at parse time and the
// exchange guard on every call.
constexpr int32_t requestValueLimit = 236;
static_assert(valueDataOffset + requestValueLimit <= cifDataBytes);

// valueBytes: bytes the caller placed from request data byte valueDataOffset on; 0 sends a read.
ResultCode SendRequest(uint32_t valueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area);
// A read whose positive answer carries at least answerValueBytes value bytes; a shorter reply is
// another request's and fails the attempt.
ResultCode SendReadRequest(uint32_t answerValueBytes, const GateRecord::ExchangeView* gate, InstanceArea* area);
[[gnu::noinline, gnu::cold]] ResultCode SendAbort(InstanceArea* area, uint8_t cr);
// Before any request: what a process that died in the middle of an exchange left in the mailbox
// is emptied, and that exchange's CR aborted unless its reply was there.
void SettleBeforeRequest(InstanceArea* area);
