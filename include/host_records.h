// Records the host hands to ZemMain. On 32-bit targets they are byte for byte the host's
// layout; on 64-bit targets pointers are 8 bytes and aligned, every other field keeps its
// 4-byte width and order. Fields are read and written by name. A host written in C includes
// this header too, so it keeps to what both languages share; the layout checks run in both.
#pragma once
#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define RARUR_LAYOUT(condition) static_assert(condition, #condition)
#else
#define RARUR_LAYOUT(condition) _Static_assert(condition, #condition)
#endif

typedef struct CallRecord {
    void* area;           // the instance's InstanceArea
    int32_t function;     // 1..16
    int32_t instance;
    int32_t hostReserved;
    void* params;         // the function's parameter record
} CallRecord;

// Functions 3 and 4: the host gives the text and its type or size, the driver fills the rest.
typedef struct GateParseView {
    const char* addressText;
    int32_t hostReserved;
    int32_t hostType;
    int32_t blockSize;
    int32_t cr;
    int32_t memtype;
    int32_t objAddr;
    int32_t bit;
    int32_t valueBits;
} GateParseView;

// Functions 5, 6, 7 and 10: the host hands back what the parse view produced.
typedef struct GateExchangeView {
    int32_t hostReserved0;
    int32_t hostReserved4;
    int32_t cr;
    int32_t memtype;
    int32_t objAddr;
    int32_t bit;
    int32_t hostReserved24;
    int32_t hostReserved28;
    int32_t count;
    int32_t hostReserved36;
    void* value;
} GateExchangeView;

#if defined(__cplusplus)
// The two views of one gate record, as the driver's code names them.
struct GateRecord {
    using ParseView = GateParseView;
    using ExchangeView = GateExchangeView;
};
#endif

typedef struct StartParams {
    int32_t hostReserved[4];
    int32_t startTimeout;   // units of 10 ms; 0 selects 1000 ms
} StartParams;

typedef struct WarmStartParams {
    int32_t stationCr;
} WarmStartParams;

typedef struct DriverInfoRecord {
    int32_t firstCode;
    const char* shortName;
    const char* banner;
    int32_t areaSize;
    int32_t secondCode;
    int32_t hostUnwritten[2];
    int32_t thirdCode;
} DriverInfoRecord;

#if defined(__cplusplus)
// objAddr packing: index in bits 16-31, string length in bits 8-15, subindex in bits 0-7.
constexpr uint32_t ObjIndex(int32_t objAddr) { return static_cast<uint32_t>(objAddr) >> 16; }
constexpr uint32_t ObjLength(int32_t objAddr) { return (static_cast<uint32_t>(objAddr) >> 8) & 0xFF; }
constexpr uint32_t ObjSubindex(int32_t objAddr) { return static_cast<uint32_t>(objAddr) & 0xFF; }
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
RARUR_LAYOUT(sizeof(CallRecord) == 20);
RARUR_LAYOUT(offsetof(CallRecord, area) == 0 && offsetof(CallRecord, function) == 4);
RARUR_LAYOUT(offsetof(CallRecord, instance) == 8 && offsetof(CallRecord, params) == 16);
RARUR_LAYOUT(offsetof(GateParseView, addressText) == 0);
RARUR_LAYOUT(offsetof(GateParseView, hostType) == 8);
RARUR_LAYOUT(offsetof(GateParseView, blockSize) == 12);
RARUR_LAYOUT(offsetof(GateParseView, cr) == 16);
RARUR_LAYOUT(offsetof(GateParseView, memtype) == 20);
RARUR_LAYOUT(offsetof(GateParseView, objAddr) == 24);
RARUR_LAYOUT(offsetof(GateParseView, bit) == 28);
RARUR_LAYOUT(offsetof(GateParseView, valueBits) == 32);
RARUR_LAYOUT(sizeof(GateParseView) == 36);
RARUR_LAYOUT(offsetof(GateExchangeView, value) == 40);
RARUR_LAYOUT(sizeof(GateExchangeView) == 44);
RARUR_LAYOUT(offsetof(DriverInfoRecord, shortName) == 4);
RARUR_LAYOUT(offsetof(DriverInfoRecord, banner) == 8);
RARUR_LAYOUT(offsetof(DriverInfoRecord, areaSize) == 12);
RARUR_LAYOUT(offsetof(DriverInfoRecord, secondCode) == 16);
RARUR_LAYOUT(offsetof(DriverInfoRecord, hostUnwritten) == 20);
RARUR_LAYOUT(offsetof(DriverInfoRecord, thirdCode) == 28);
RARUR_LAYOUT(sizeof(DriverInfoRecord) == 32);
#else
RARUR_LAYOUT(sizeof(CallRecord) == 32);
RARUR_LAYOUT(offsetof(CallRecord, area) == 0 && offsetof(CallRecord, function) == 8);
RARUR_LAYOUT(offsetof(CallRecord, instance) == 12 && offsetof(CallRecord, params) == 24);
RARUR_LAYOUT(offsetof(GateParseView, addressText) == 0);
RARUR_LAYOUT(offsetof(GateParseView, hostType) == 12);
RARUR_LAYOUT(offsetof(GateParseView, blockSize) == 16);
RARUR_LAYOUT(offsetof(GateParseView, cr) == 20);
RARUR_LAYOUT(offsetof(GateParseView, memtype) == 24);
RARUR_LAYOUT(offsetof(GateParseView, objAddr) == 28);
RARUR_LAYOUT(offsetof(GateParseView, bit) == 32);
RARUR_LAYOUT(offsetof(GateParseView, valueBits) == 36);
RARUR_LAYOUT(offsetof(GateExchangeView, value) == 40);
RARUR_LAYOUT(sizeof(GateExchangeView) == 48);
RARUR_LAYOUT(offsetof(DriverInfoRecord, shortName) == 8);
RARUR_LAYOUT(offsetof(DriverInfoRecord, banner) == 16);
RARUR_LAYOUT(offsetof(DriverInfoRecord, areaSize) == 24);
RARUR_LAYOUT(offsetof(DriverInfoRecord, secondCode) == 28);
RARUR_LAYOUT(offsetof(DriverInfoRecord, hostUnwritten) == 32);
RARUR_LAYOUT(offsetof(DriverInfoRecord, thirdCode) == 40);
#endif
RARUR_LAYOUT(offsetof(GateExchangeView, cr) == 8);
RARUR_LAYOUT(offsetof(GateExchangeView, memtype) == 12);
RARUR_LAYOUT(offsetof(GateExchangeView, objAddr) == 16);
RARUR_LAYOUT(offsetof(GateExchangeView, bit) == 20);
RARUR_LAYOUT(offsetof(GateExchangeView, count) == 32);
RARUR_LAYOUT(offsetof(StartParams, startTimeout) == 16);
RARUR_LAYOUT(offsetof(WarmStartParams, stationCr) == 0);
RARUR_LAYOUT(offsetof(DriverInfoRecord, firstCode) == 0);
