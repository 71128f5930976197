// Any initialization file: nothing is written outside the tables, every entry stays in range.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "config/init_file.h"
#include "instance_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process; later inputs reuse the directory, where the file is opened by its
    // bare name.
    static bool inDir = [] {
        char dir[] = "/tmp/rarur-fuzz-init-XXXXXX";
        return mkdtemp(dir) && chdir(dir) == 0;
    }();
    if (!inDir) std::abort();
    // Opening with "wb" empties the file, so no tail of a longer earlier input remains.
    FILE* f = std::fopen("RARUR93.INT", "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    static InstanceArea area;
    ReadInitFile(&area, 93);
    for (int i = 0; i < tableSize; ++i) {
        uint8_t cr = area.crByLetter[i];
        // 0xFF means that the letter has no CR; 0 fails just as 100 does.
        if (cr != 0xFF && (cr < 1 || cr > 99)) std::abort();
        if (area.swapByCr[i] > 1) std::abort();
    }
    if (area.cardNumber > 3) std::abort();
    return 0;
}
