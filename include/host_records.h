// Records the host hands to ZemMain. On 32-bit targets they are byte for byte the host's
// layout; on 64-bit targets pointers are 8 bytes and aligned, every other field keeps its
// 4-byte width and order. Fields are read and written by name.
#pragma once
#include <cstddef>
#include <cstdint>

struct CallRecord {
    void* area;           // the instance's InstanceArea
    int32_t function;     // 1..16
    int32_t instance;
    int32_t hostReserved;
    void* params;         // the function's parameter record
};

struct GateRecord {
    // Functions 3 and 4: the host gives the text and its type or size, the driver fills the rest.
    struct ParseView {
        const char* addressText;
        int32_t hostReserved;
        int32_t hostType;
        int32_t blockSize;
        int32_t cr;
        int32_t memtype;
        int32_t objAddr;
        int32_t bit;
        int32_t valueBits;
    };
    // Functions 5, 6, 7 and 10: the host hands back what the parse view produced.
    struct ExchangeView {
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
    };
};

struct StartParams {
    int32_t hostReserved[4];
    int32_t startTimeout;   // units of 10 ms; 0 selects 1000 ms
};

struct WarmStartParams {
    int32_t stationCr;
};

struct DriverInfoRecord {
    int32_t firstCode;
    const char* shortName;
    const char* banner;
    int32_t areaSize;
    int32_t secondCode;
    int32_t hostUnwritten[2];
    int32_t thirdCode;
};

// objAddr packing: index in bits 16-31, string length in bits 8-15, subindex in bits 0-7.
constexpr uint32_t ObjIndex(int32_t objAddr) { return static_cast<uint32_t>(objAddr) >> 16; }
constexpr uint32_t ObjLength(int32_t objAddr) { return (static_cast<uint32_t>(objAddr) >> 8) & 0xFF; }
constexpr uint32_t ObjSubindex(int32_t objAddr) { return static_cast<uint32_t>(objAddr) & 0xFF; }

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CallRecord) == 20);
static_assert(offsetof(CallRecord, area) == 0 && offsetof(CallRecord, function) == 4);
static_assert(offsetof(CallRecord, instance) == 8 && offsetof(CallRecord, params) == 16);
static_assert(offsetof(GateRecord::ParseView, addressText) == 0);
static_assert(offsetof(GateRecord::ParseView, hostType) == 8);
static_assert(offsetof(GateRecord::ParseView, blockSize) == 12);
static_assert(offsetof(GateRecord::ParseView, cr) == 16);
static_assert(offsetof(GateRecord::ParseView, memtype) == 20);
static_assert(offsetof(GateRecord::ParseView, objAddr) == 24);
static_assert(offsetof(GateRecord::ParseView, bit) == 28);
static_assert(offsetof(GateRecord::ParseView, valueBits) == 32);
static_assert(sizeof(GateRecord::ParseView) == 36);
static_assert(offsetof(GateRecord::ExchangeView, value) == 40);
static_assert(sizeof(GateRecord::ExchangeView) == 44);
static_assert(offsetof(DriverInfoRecord, shortName) == 4);
static_assert(offsetof(DriverInfoRecord, banner) == 8);
static_assert(offsetof(DriverInfoRecord, areaSize) == 12);
static_assert(offsetof(DriverInfoRecord, secondCode) == 16);
static_assert(offsetof(DriverInfoRecord, hostUnwritten) == 20);
static_assert(offsetof(DriverInfoRecord, thirdCode) == 28);
static_assert(sizeof(DriverInfoRecord) == 32);
#else
static_assert(sizeof(CallRecord) == 32);
static_assert(offsetof(CallRecord, area) == 0 && offsetof(CallRecord, function) == 8);
static_assert(offsetof(CallRecord, instance) == 12 && offsetof(CallRecord, params) == 24);
static_assert(offsetof(GateRecord::ParseView, addressText) == 0);
static_assert(offsetof(GateRecord::ParseView, hostType) == 12);
static_assert(offsetof(GateRecord::ParseView, blockSize) == 16);
static_assert(offsetof(GateRecord::ParseView, cr) == 20);
static_assert(offsetof(GateRecord::ParseView, memtype) == 24);
static_assert(offsetof(GateRecord::ParseView, objAddr) == 28);
static_assert(offsetof(GateRecord::ParseView, bit) == 32);
static_assert(offsetof(GateRecord::ParseView, valueBits) == 36);
static_assert(offsetof(GateRecord::ExchangeView, value) == 40);
static_assert(sizeof(GateRecord::ExchangeView) == 48);
static_assert(offsetof(DriverInfoRecord, shortName) == 8);
static_assert(offsetof(DriverInfoRecord, banner) == 16);
static_assert(offsetof(DriverInfoRecord, areaSize) == 24);
static_assert(offsetof(DriverInfoRecord, secondCode) == 28);
static_assert(offsetof(DriverInfoRecord, hostUnwritten) == 32);
static_assert(offsetof(DriverInfoRecord, thirdCode) == 40);
#endif
static_assert(offsetof(GateRecord::ExchangeView, cr) == 8);
static_assert(offsetof(GateRecord::ExchangeView, memtype) == 12);
static_assert(offsetof(GateRecord::ExchangeView, objAddr) == 16);
static_assert(offsetof(GateRecord::ExchangeView, bit) == 20);
static_assert(offsetof(GateRecord::ExchangeView, count) == 32);
static_assert(offsetof(StartParams, startTimeout) == 16);
static_assert(offsetof(WarmStartParams, stationCr) == 0);
static_assert(offsetof(DriverInfoRecord, firstCode) == 0);
