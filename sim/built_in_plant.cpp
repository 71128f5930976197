// The plant a card starts with when no plant file is there: one FMS station on CR 1.
#include "sim/plant.h"

namespace cifsim {

Plant BuiltInPlant() {
    Plant plant;
    StationSpec station;
    station.cr = 1;
    ObjectSpec counter;
    counter.index = 100;
    counter.name = "COUNTER";
    counter.dataType = typeUint16;
    counter.live = {LiveKind::Counter, 0, 999, 1000};
    ObjectSpec setpoint;
    setpoint.index = 101;
    setpoint.name = "SETPOINT";
    setpoint.dataType = typeInt16;
    // Read most significant byte first, 0x01F4 is 500.
    setpoint.bytes = {0x01, 0xF4};
    ObjectSpec level;
    level.index = 102;
    level.name = "LEVEL";
    level.dataType = typeFloat;
    level.live = {LiveKind::Sine, 0, 100, 60000};
    ObjectSpec table;
    table.index = 110;
    table.name = "TABLE";
    table.objectCode = objectArray;
    table.dataType = typeInt16;
    // No initial bytes are given, so BuildObject leaves all ten elements zero.
    table.elements = 10;
    ObjectSpec text;
    text.index = 120;
    text.name = "TEXT";
    text.dataType = typeString;
    text.stringLength = 16;
    // Nine characters in a 16-byte value: BuildObject leaves the other seven bytes zero, and
    // GetString stops at the first of them.
    text.bytes = {'s', 'i', 'm', 'u', 'l', 'a', 't', 'e', 'd'};
    // The indexes must differ within a station, or BuildCardState refuses the plant.
    station.objects = {counter, setpoint, level, table, text};
    plant.stations.push_back(station);
    return plant;
}

}  // namespace cifsim
