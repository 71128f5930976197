/*
 * Lists the CRs of an instance by running the driver's own reader over the initialization file
 * into a temporary area and copying out the entries it set. The file is opened once beforehand
 * only to report whether it can be, and the reader's log lines are dropped while it works.
 * ReadIntoArea gets its two arguments through one context pointer, since DropHostLogWhile hands
 * over just that.
 */
#include "host/zemhost/driver/defined_crs.h"
#include <cstdint>
#include <cstdio>
#include <memory>
#include "codes.h"
#include "config/init_file.h"
#include "host/zemhost/driver/driver_log.h"
#include "instance_area.h"
#include "platform/regular_file.h"

namespace {
struct Reading {
    InstanceArea* area;
    int instance;
};
void ReadIntoArea(void* context);
}   // namespace

std::string FormInitFileName(int instance) {
    char name[32];
    std::snprintf(name, sizeof name, "RARUR%02d.INT", instance);
    return name;
}

std::vector<DefinedCr> ReadDefinedCrs(int instance, bool& found) {
    // Found as the driver finds it: a FIFO or a device under the name is no file.
    FILE* file = OpenRegularFile(FormInitFileName(instance).c_str());
    // True also for a file that opens but has an error in it.
    found = file != nullptr;
    if (file) std::fclose(file);
    auto area = std::make_unique<InstanceArea>();
    Reading reading{area.get(), instance};
    DropHostLogWhile(ReadIntoArea, &reading);
    std::vector<DefinedCr> crs;
    // The cast compares the letter as an unsigned byte, whether or not char is signed.
    for (int cr = 0; cr < tableSize; ++cr)
        if (static_cast<uint8_t>(area->letterByCr[cr]) != undefinedEntry)
            crs.push_back(DefinedCr{cr, area->letterByCr[cr], area->protocolByCr[cr], area->formatByCr[cr]});
    return crs;
}

std::vector<DefinedCr> ListDefaultCrs() { return {{1, 'A', '7', 'N'}, {2, 'B', '7', 'N'}, {3, 'C', '7', 'N'}}; }

namespace {
void ReadIntoArea(void* context) {
    Reading* reading = static_cast<Reading*>(context);
    ReadInitFile(reading->area, reading->instance);
}
}   // namespace
