#include "exchange/exchange_guard.h"
#include "card/request.h"
#include "codes.h"
#include "codec/type_sizes.h"
#include "gate_types.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
[[gnu::noinline, gnu::cold]] bool Refuse(const char* function, const char* reason,
                                         const GateRecord::ExchangeView* gate);
bool CrInTables(int32_t cr);
bool BitFitsMemtype(int32_t memtype, int32_t bit);
}

bool SingleGateIsSound(const char* function, const GateRecord::ExchangeView* gate) {
    int32_t memtype = gate->memtype;
    if (gate->value == nullptr) return Refuse(function, "no value buffer", gate);
    if (memtype == memtypeCommState) {
        if (!CrInTables(gate->objAddr)) return Refuse(function, "CommState CR outside the table", gate);
        return true;
    }
    if (memtype == memtypeAutoCheck) return true;
    if (!IsDataMemtype(memtype)) return Refuse(function, "unknown memtype", gate);
    if (!CrInTables(gate->cr)) return Refuse(function, "CR outside the tables", gate);
    if (!BitFitsMemtype(memtype, gate->bit)) return Refuse(function, "bit number outside the value", gate);
    // The length byte of the request could not carry a longer string.
    if (GateTypeOf(memtype).coding == ValueCoding::Text &&
        static_cast<int32_t>(ObjLength(gate->objAddr)) > requestValueLimit)
        return Refuse(function, "string longer than one request", gate);
    return true;
}

bool BlockGateIsSound(const char* function, const GateRecord::ExchangeView* gate) {
    int32_t memtype = gate->memtype;
    int32_t count = gate->count;
    if (gate->value == nullptr) return Refuse(function, "no value buffer", gate);
    if (!IsDataMemtype(memtype)) return Refuse(function, "unknown memtype", gate);
    if (!CrInTables(gate->cr)) return Refuse(function, "CR outside the tables", gate);
    // A block's bit number only marks a bit block, but one its memtype cannot carry never
    // came from a gate the driver set up.
    if (!BitFitsMemtype(memtype, gate->bit)) return Refuse(function, "bit number outside the value", gate);
    if (count <= 0) return Refuse(function, "block count not positive", gate);
    // One request carries at most requestValueLimit bytes, and never more elements than that.
    if (count > requestValueLimit || count * BytesPerType(memtype) > requestValueLimit)
        return Refuse(function, "block larger than one request", gate);
    return true;
}

namespace {
bool Refuse(const char* function, const char* reason, const GateRecord::ExchangeView* gate) {
    err(logLevelError, "RARUR> %s() %s: cr=%ld memtype=%ld objAddr=0x%08lx bit=%ld count=%ld", function,
        reason, static_cast<long>(gate->cr), static_cast<long>(gate->memtype),
        static_cast<long>(static_cast<uint32_t>(gate->objAddr)), static_cast<long>(gate->bit),
        static_cast<long>(gate->count));
    return false;
}

bool CrInTables(int32_t cr) { return cr >= 0 && cr < tableSize; }

// Within the width of the station's value the type's row gives; a 32-bit, float or string gate
// takes no bit, since its write would read back the station's value and send it unchanged.
bool BitFitsMemtype(int32_t memtype, int32_t bit) {
    if (bit == -1) return true;
    return bit >= 0 && bit < GateTypeOf(memtype).bitLimit;
}
}
