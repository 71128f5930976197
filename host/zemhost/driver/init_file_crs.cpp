#include "host/zemhost/driver/init_file_crs.h"
#include <cstdio>
#include <cstring>

std::string FormInitFileName(int instance) {
    char name[32];
    std::snprintf(name, sizeof name, "RARUR%02d.INT", instance);
    return name;
}

std::vector<DefinedCr> ReadDefinedCrs(int instance, bool& found) {
    std::vector<DefinedCr> crs;
    FILE* file = std::fopen(FormInitFileName(instance).c_str(), "r");
    found = file != nullptr;
    if (!file) return ListDefaultCrs();
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        DefinedCr entry;
        int bias = 0;
        unsigned swap = 0;
        int fields = std::sscanf(line, "%c = %d, %c, %c, %d, %u", &entry.letter, &entry.cr, &entry.protocol,
                                 &entry.format, &bias, &swap);
        if (fields < 5 || entry.cr < 1 || entry.cr > 99) continue;
        bool replaced = false;
        for (DefinedCr& known : crs)
            if (known.cr == entry.cr) known = entry, replaced = true;
        if (!replaced) crs.push_back(entry);
    }
    std::fclose(file);
    return crs;
}

std::vector<DefinedCr> ListDefaultCrs() { return {{1, 'A', '7', 'N'}, {2, 'B', '7', 'N'}, {3, 'C', '7', 'N'}}; }
