// The plant file: TOML, read with toml++ (header-only, without exceptions). Every mistake is
// reported with the file, the line and what is wrong; sim/README.md describes the keys.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <toml++/toml.h>
#include <vector>
#include "gate_types.h"
#include "sim/plant_file.h"
#include "sim/file_checks.h"
#include "sim/values.h"

namespace cifsim {

namespace {
bool ReadPlant(const toml::table& root, const std::string& source, Plant& plant, std::string& error);
}  // namespace

// Parses into a local plant and copies it to the caller's only at the end, so a failed read leaves
// `plant` as it was. `sourceName` only labels the messages; no file is opened here.
bool ParsePlantText(const std::string& text, const std::string& sourceName, Plant& plant, std::string& error) {
    toml::parse_result parsed = toml::parse(text, sourceName);
    // Without exceptions, toml++ hands back a result that tests false on a syntax error; error()
    // may be asked only then, and table() only when it tests true.
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        error = sourceName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    Plant built;
    if (!ReadPlant(parsed.table(), sourceName, built, error)) return false;
    plant = built;
    return true;
}

bool LoadPlantFile(const std::string& path, Plant& plant, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string refusal;
    // At most 1 << 24 = 16,777,216 bytes are read. `refusal` stays empty when the file is simply
    // missing, and then the message ends after "cannot be opened".
    if (!ReadRegularFile(path, bytes, size_t{1} << 24, refusal)) {
        error = path + ":0: cannot be opened" + (refusal.empty() ? "" : ": " + refusal);
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    return ParsePlantText(text, path, plant, error);
}

namespace {
// Walks the parsed tables and fills the plant's structs. Each reading method returns false once a
// mistake is recorded in `error`, so the && and || chains stop at the first one. A key that is
// absent counts as success and leaves the field's default from sim/plant.h, so a key that must be
// given needs a check of its own.
struct Reader {
    std::string source;
    std::string error;

    // The method's name hides the type's inside this struct, so the parameter has to be written
    // cifsim::Plant. Stations and faults are appended in the order of the file.
    bool Plant(const toml::table& root, cifsim::Plant& plant) {
        if (!KnownKeys(root, {"board", "station", "fault"})) return false;
        if (const toml::node* board = root.get("board")) {
            if (!board->is_table()) return Fail(*board, "board: expected a table");
            if (!Board(*board->as_table(), plant.board)) return false;
        }
        if (const toml::node* stations = root.get("station")) {
            const toml::array* list = stations->as_array();
            if (list == nullptr) return Fail(*stations, "station: expected [[station]] tables");
            for (const toml::node& item : *list) {
                if (!item.is_table()) return Fail(item, "station: expected a table");
                StationSpec station;
                if (!Station(*item.as_table(), station)) return false;
                // Compared with the stations already accepted, so the message points at the later
                // of two tables with the same cr. An omitted cr cannot slip in here as the default
                // 1, since Station refuses it.
                for (const StationSpec& other : plant.stations)
                    if (other.cr == station.cr) return Fail(item, "cr " + std::to_string(station.cr) + " given twice");
                plant.stations.push_back(station);
            }
        }
        if (const toml::node* faults = root.get("fault")) {
            const toml::array* list = faults->as_array();
            if (list == nullptr) return Fail(*faults, "fault: expected [[fault]] tables");
            for (const toml::node& item : *list) {
                if (!item.is_table()) return Fail(item, "fault: expected a table");
                FaultSpec fault;
                if (!Fault(*item.as_table(), fault)) return false;
                plant.faults.push_back(fault);
            }
        }
        return true;
    }

    // One chain that stops at the first mistake, so earlier fields may already be stored when it
    // returns false; ParsePlantText then drops the whole plant. The upper bound of each number
    // fits its field's width, which the cast in Integer relies on.
    bool Board(const toml::table& table, BoardSpec& board) {
        return KnownKeys(table, {"driver_version", "available", "physical_address", "irq", "date", "device_number",
                                 "serial_number", "reserved", "os", "firmware_name", "firmware_version", "device_type",
                                 "device_model", "identifier", "ring_delay_ms", "baud_rate"}) &&
               Text(table, "driver_version", board.driverVersion, 16) &&
               Integer(table, "available", board.available, 0, 0xFFFF) &&
               Integer(table, "physical_address", board.physicalAddress, 0, 0xFFFFFFFFLL) &&
               Integer(table, "irq", board.irq, 0, 0xFFFF) && Integer(table, "date", board.date, 0, 0xFFFFFFFFLL) &&
               Integer(table, "device_number", board.deviceNumber, 0, 0xFFFFFFFFLL) &&
               Integer(table, "serial_number", board.serialNumber, 0, 0xFFFFFFFFLL) &&
               Integer(table, "reserved", board.reserved, 0, 0xFFFFFFFFLL) && Text(table, "os", board.osIdentifier, 16) &&
               Text(table, "firmware_name", board.firmwareName, 16) &&
               Text(table, "firmware_version", board.firmwareVersion, 16) &&
               Integer(table, "device_type", board.deviceType, 0, 255) &&
               Integer(table, "device_model", board.deviceModel, 0, 255) &&
               Text(table, "identifier", board.identifier, 3) &&
               Integer(table, "ring_delay_ms", board.ringDelayMs, 0, 3600000) && BaudRate(table, board.baudRate);
    }

    // The range check comes first, then the list: 9601 lies within 0 to 12000000 but equals no
    // entry and is refused. An absent key leaves the default 0, which is in the list.
    bool BaudRate(const toml::table& table, uint32_t& baud) {
        if (!Integer(table, "baud_rate", baud, 0, 12000000)) return false;
        static const uint32_t rates[] = {0, 9600, 19200, 45450, 93750, 187500, 500000, 1500000, 3000000, 6000000, 12000000};
        for (uint32_t r : rates)
            if (r == baud) return true;
        return Fail(table, "baud_rate", "not a PROFIBUS rate (9600 ... 12000000, or 0 for no bus time)");
    }

    bool Station(const toml::table& table, StationSpec& station) {
        // Choice writes plain ints, which are cast to the enums below. The numbers in the word
        // lists must therefore follow the order of the enumerators, and 0 for an absent key must
        // stay the default: Fms, Plain and MsbFirst.
        int protocol = 0, format = 0, order = 0;
        if (!KnownKeys(table, {"cr", "protocol", "format", "byte_order", "connected", "reconnect_ms", "object"})) return false;
        // Integer lets a missing key pass, which would silently give the station the default cr 1.
        // The range below starts at 1 because 0 means any CR in a fault.
        if (!table.contains("cr")) return Fail(table, "station without cr");
        if (!Integer(table, "cr", station.cr, 1, 254) ||
            !Choice(table, "protocol", {{"FMS", 0}, {"FDL", 1}, {"fms", 0}, {"fdl", 1}}, protocol) ||
            !Choice(table, "format", {{"plain", 0}, {"philips", 1}, {"siemens", 2}}, format) ||
            !Choice(table, "byte_order", {{"msb-first", 0}, {"lsb-first", 1}}, order) ||
            !Flag(table, "connected", station.connected) ||
            !Integer(table, "reconnect_ms", station.reconnectMs, 0, 3600000))
            return false;
        station.protocol = static_cast<Protocol>(protocol);
        station.format = static_cast<Format>(format);
        station.order = static_cast<ByteOrder>(order);
        // Objects are read only after format and byte order are stored, because InitialValue
        // encodes their numbers with both.
        if (const toml::node* objects = table.get("object")) {
            const toml::array* list = objects->as_array();
            if (list == nullptr) return Fail(*objects, "object: expected [[station.object]] tables");
            for (const toml::node& item : *list) {
                if (!item.is_table()) return Fail(item, "object: expected a table");
                ObjectSpec object;
                if (!Object(*item.as_table(), station, object)) return false;
                station.objects.push_back(object);
            }
        }
        return true;
    }

    bool Object(const toml::table& table, const StationSpec& station, ObjectSpec& object) {
        // Started from the object's defaults, so that an absent code or type keeps "simple" and
        // typeUint16 when the ints are cast back.
        int code = object.objectCode, type = object.dataType;
        if (!KnownKeys(table, {"index", "name", "code", "type", "elements", "string_length", "value", "bytes", "live"}))
            return false;
        if (!table.contains("index")) return Fail(table, "object without index");
        if (!Integer(table, "index", object.index, 0, 0xFFFF) || !Text(table, "name", object.name, 32) ||
            !Choice(table, "code", {{"simple", 7}, {"array", 8}, {"record", 9}}, code, true) ||
            !Choice(table, "type", DataTypeWords(), type, true) ||
            !Integer(table, "elements", object.elements, 1, 256) ||
            !Integer(table, "string_length", object.stringLength, 0, 255))
            return false;
        object.objectCode = static_cast<uint8_t>(code);
        object.dataType = static_cast<uint8_t>(type);
        // Reported at the type key, since an absent string_length reads as 0 just like one given
        // as 0.
        if (object.dataType == typeString && object.stringLength == 0)
            return Fail(table, "type", "a string object needs string_length");
        // Must come after type, elements and string_length are stored: the value is checked
        // against all three.
        if (const toml::node* value = table.get("value"); value && !InitialValue(*value, station, object)) return false;
        if (const toml::node* bytes = table.get("bytes")) {
            // `bytes` is taken as it stands, with no encoding, and replaces what `value` gave when
            // both keys are present. The value must still have been valid to get this far.
            object.bytes.clear();
            if (!Bytes(*bytes, "bytes", object.bytes)) return false;
        }
        if (const toml::node* live = table.get("live")) {
            if (!live->is_table()) return Fail(*live, "live: expected a table");
            if (!Live(*live->as_table(), object.live)) return false;
        }
        return true;
    }

    // The initial `value` of an object: a number, a list of numbers (one per element) or a text.
    bool InitialValue(const toml::node& node, const StationSpec& station, ObjectSpec& object) {
        // An exact match, so only a TOML string takes this branch. Lengths are counted in bytes: a
        // character outside ASCII uses more than one byte of string_length.
        if (auto text = node.value_exact<std::string>()) {
            if (object.dataType != typeString) return Fail(node, "value: a text needs type \"string\"");
            if (text->size() > object.stringLength) return Fail(node, "value: longer than string_length");
            object.bytes.assign(text->begin(), text->end());
            return true;
        }
        std::vector<double> numbers;
        if (const toml::array* list = node.as_array()) {
            for (const toml::node& item : *list) {
                // The converting form of value accepts integers as well as floats, so [1, 2.5] is
                // a valid list. One entry that is not a number refuses the whole value.
                auto v = item.value<double>();
                if (!v) return Fail(item, "value: expected numbers");
                numbers.push_back(*v);
            }
        } else if (auto v = node.value<double>()) {
            numbers.push_back(*v);
        } else {
            return Fail(node, "value: expected a number, a list of numbers or a text");
        }
        // A size of 0 marks a type whose elements are not numbers. It is refused before the size
        // is used to work out how many bytes to take.
        unsigned size = ElementBytes(object.dataType);
        if (size == 0) return Fail(node, "value: numbers need a numeric type");
        // Fewer numbers than elements are allowed, and `bytes` then covers only the first
        // elements. As elements is at most 256, each position also fits the uint16_t that
        // EncodeNumber takes.
        if (numbers.size() > object.elements) return Fail(node, "value: more numbers than elements");
        // A throwaway station and object, filled with just the byte order, format, type and size,
        // let EncodeNumber do the work. It is the same function RefreshLive uses, so initial and
        // live values are encoded alike.
        SimStation sim{};
        sim.msbFirst = station.order == ByteOrder::MsbFirst;
        sim.format = static_cast<uint8_t>(station.format);
        SimObject target{};
        target.dataType = object.dataType;
        // With 2 bytes per element and three numbers this is 6, and exactly those 6 bytes are
        // copied into the object's initial value below.
        target.byteSize = static_cast<uint16_t>(size * numbers.size());
        for (size_t e = 0; e < numbers.size(); ++e) EncodeNumber(sim, target, static_cast<uint16_t>(e), numbers[e]);
        object.bytes.assign(target.value, target.value + target.byteSize);
        return true;
    }

    bool Live(const toml::table& table, LiveSpec& live) {
        // The words start at 1, in the order of LiveKind after None, so 0 can remain only when the
        // key is absent. That is how a missing kind is noticed below.
        int kind = 0;
        if (!KnownKeys(table, {"kind", "low", "high", "period_ms"}) ||
            !Choice(table, "kind", {{"ramp", 1}, {"sine", 2}, {"counter", 3}, {"toggle", 4}}, kind) ||
            !Number(table, "low", live.low) || !Number(table, "high", live.high) ||
            !Integer(table, "period_ms", live.periodMs, 1, 86400000))
            return false;
        if (kind == 0) return Fail(table, "kind is missing");
        live.kind = static_cast<LiveKind>(kind);
        return true;
    }

    bool Fault(const toml::table& table, FaultSpec& fault) {
        // Kind starts at -1 because 0 already means ReplyFault; span may start at 0, as Permanent
        // is its default. Both word lists must follow the order of the enumerators in
        // sim/injected_fault.h, since the numbers are cast.
        int kind = -1, span = 0;
        if (!KnownKeys(table, {"kind", "span", "cr", "services", "index", "code", "detail", "rc", "info", "delay_ms",
                               "count", "probability", "seed"}) ||
            !Choice(table, "kind",
                    {{"reply", 0}, {"no-reply", 1}, {"late-reply", 2}, {"wrong-number", 3}, {"put-fails", 4},
                     {"get-fails", 5}, {"open-fails", 6}, {"init-fails", 7}, {"reset-fails", 8},
                     {"board-info-fails", 9}, {"info-fails", 10}, {"task-state-fails", 11}, {"exit-fails", 12},
                     {"close-fails", 13}, {"delivers-after-abort", 14}},
                    kind) ||
            !Choice(table, "span", {{"permanent", 0}, {"count", 1}, {"until-abort", 2}, {"probability", 3}}, span) ||
            !Integer(table, "cr", fault.cr, 0, 254) || !Integer(table, "index", fault.index, -1, 0xFFFF) ||
            !Integer(table, "code", fault.code, 0, 255) || !Integer(table, "rc", fault.rc, -32768, 32767) ||
            !Integer(table, "info", fault.infoNumber, 0, 0xFFFF) || !Integer(table, "delay_ms", fault.delayMs, 0, 3600000) ||
            !Integer(table, "count", fault.count, 1, 0xFFFFFFFFLL) || !Number(table, "probability", fault.probability) ||
            !Integer(table, "seed", fault.seed, 0, 0xFFFFFFFFLL))
            return false;
        if (kind < 0) return Fail(table, "fault without kind");
        fault.kind = static_cast<FaultKind>(kind);
        fault.span = static_cast<FaultSpan>(span);
        // Number checks no range, so the limits are tested here. Both ends are allowed: 0 and 1
        // pass, 1.5 is refused.
        if (fault.probability < 0 || fault.probability > 1) return Fail(table, "probability", "must lie in 0 to 1");
        if (const toml::node* detail = table.get("detail"); detail && !Bytes(*detail, "detail", fault.detail)) return false;
        if (const toml::node* services = table.get("services")) {
            const toml::array* list = services->as_array();
            if (list == nullptr) return Fail(*services, "services: expected a list");
            // A given list replaces the default of every service except abort, so the mask is
            // emptied first. For example, ["read", "abort"] gives 1 | 4 = 5. A repeated word
            // changes nothing, and an empty list leaves 0.
            fault.services = 0;
            for (const toml::node& item : *list) {
                auto word = item.value_exact<std::string>();
                // An entry that is not a string and an unknown word both end as 0, and so share
                // one message.
                uint8_t bit = !word ? 0 : *word == "read" ? serviceRead : *word == "write" ? serviceWrite
                                     : *word == "abort" ? serviceAbort : *word == "lookup" ? serviceLookup : 0;
                if (bit == 0) return Fail(item, "services: expected read, write, abort or lookup");
                fault.services |= bit;
            }
        }
        return true;
    }

    // Appends to `out` without clearing it, so a caller whose vector may already hold something
    // empties it first, as Object does. Only TOML integers count: 1.0 is refused.
    bool Bytes(const toml::node& node, const char* key, std::vector<uint8_t>& out) {
        const toml::array* list = node.as_array();
        if (list == nullptr) return Fail(node, std::string(key) + ": expected a list of bytes");
        for (const toml::node& item : *list) {
            auto b = item.value_exact<int64_t>();
            if (!b || *b < 0 || *b > 255) return Fail(item, std::string(key) + ": expected bytes 0 to 255");
            out.push_back(static_cast<uint8_t>(*b));
        }
        return true;
    }

    // Refuses a misspelled key, which would otherwise be ignored while the default quietly stayed
    // in force. Only the keys of this one table are looked at; nested tables are checked by the
    // method that reads them. A new key must be added to its caller's list as well as read.
    bool KnownKeys(const toml::table& table, std::initializer_list<const char*> keys) {
        for (auto&& [key, node] : table) {
            bool known = false;
            for (const char* k : keys) known = known || key.str() == k;
            if (!known) return Fail(node, "unknown key '" + std::string(key.str()) + "'");
        }
        return true;
    }

    // The range is tested on the full 64-bit value before the cast, so a code of 300 is refused
    // instead of wrapping to 44. Callers must pass bounds that T can hold.
    template <class T>
    bool Integer(const toml::table& table, const char* key, T& out, int64_t low, int64_t high) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        auto value = node->value_exact<int64_t>();
        if (!value) return Fail(*node, std::string(key) + ": expected an integer");
        if (*value < low || *value > high)
            return Fail(*node, std::string(key) + ": " + std::to_string(*value) + " is outside " + std::to_string(low) +
                                   " to " + std::to_string(high));
        out = static_cast<T>(*value);
        return true;
    }

    // Unlike Integer, this uses the converting form, so `high = 5` works as well as `high = 5.0`.
    // It checks no range.
    bool Number(const toml::table& table, const char* key, double& out) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        auto value = node->value<double>();
        if (!value) return Fail(*node, std::string(key) + ": expected a number");
        out = *value;
        return true;
    }

    bool Text(const toml::table& table, const char* key, std::string& out, size_t maxLength) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        auto value = node->value_exact<std::string>();
        if (!value) return Fail(*node, std::string(key) + ": expected a string");
        // The limit counts bytes, and a text of exactly maxLength is accepted.
        if (value->size() > maxLength) return Fail(*node, std::string(key) + ": longer than " + std::to_string(maxLength));
        out = *value;
        return true;
    }

    bool Flag(const toml::table& table, const char* key, bool& out) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        // Exact, so 0, 1 or "true" are not taken for a flag.
        auto value = node->value_exact<bool>();
        if (!value) return Fail(*node, std::string(key) + ": expected true or false");
        out = *value;
        return true;
    }

    // The data types a station's object may have, by the names the gate types give them.
    static std::vector<std::pair<const char*, int>> DataTypeWords() {
        std::vector<std::pair<const char*, int>> words;
        // Built from the gate table, so a data type gets its plant word there. The memtype itself
        // becomes the object's dataType, and types without a plant name are left out of the words
        // and of the error message.
        for (const GateType& type : gateTypes)
            if (IsDataMemtype(type.memtype) && type.plantName != nullptr) words.emplace_back(type.plantName, type.memtype);
        return words;
    }

    // A word out of a fixed list, or (where `numbers` is true) its number.
    bool Choice(const toml::table& table, const char* key, const std::vector<std::pair<const char*, int>>& words,
                int& out, bool numbers = false) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return true;
        // A number is accepted only if some word stands for it: for an object's code 8 means
        // "array", while 10 falls through to the error. Where `numbers` is false an integer ends
        // there too, as it is no string.
        if (auto number = node->value_exact<int64_t>(); number && numbers) {
            for (auto& w : words)
                if (w.second == *number) {
                    out = w.second;
                    return true;
                }
        }
        if (auto word = node->value_exact<std::string>()) {
            // The comparison is case-sensitive, which is why protocol lists both "FMS" and "fms".
            for (auto& w : words)
                if (*word == w.first) {
                    out = w.second;
                    return true;
                }
        }
        // Reached only on a mistake. The message names the words in list order, such as "kind:
        // expected one of ramp, sine, counter, toggle".
        std::string list;
        for (auto& w : words) list += std::string(list.empty() ? "" : ", ") + w.first;
        return Fail(*node, std::string(key) + ": expected one of " + list);
    }

    // Keeps the first mistake and ignores later ones. It returns false in every case, so that
    // callers can write `return Fail(...)`. A message looks like "cifsim.toml:12: cr 3 given
    // twice".
    bool Fail(const toml::node& at, const std::string& what) {
        if (error.empty()) error = source + ":" + std::to_string(at.source().begin.line) + ": " + what;
        return false;
    }

    // Points at the key's own line when the table has the key, else at the table's.
    bool Fail(const toml::table& at, const std::string& key, const std::string& what) {
        const toml::node* node = at.get(key);
        return Fail(node ? *node : static_cast<const toml::node&>(at), key + ": " + what);
    }
};
// On failure `plant` may be partly filled, and `error` is set only then.
bool ReadPlant(const toml::table& root, const std::string& source, Plant& plant, std::string& error) {
    Reader reader{source, {}};
    if (reader.Plant(root, plant)) return true;
    error = reader.error;
    return false;
}
}  // namespace

}  // namespace cifsim
