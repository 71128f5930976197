#include "bench/bench_data.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <string>

const uint8_t* VariedBytes() {
    static uint8_t bytes[blockBytes + 16];
    static bool filled = false;
    if (!filled) {
        // A fixed seed gives the same bytes in every run. It must not be zero, since shifts and
        // exclusive-ors would then yield zeros forever.
        uint32_t x = 0x9E3779B9u;
        for (uint8_t& b : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = static_cast<uint8_t>(x >> 11);
        }
        // Any mantissa byte that is not zero keeps the mantissa off zero, at every offset.
        for (uint32_t i = 0; i < sizeof bytes; ++i)
            if (i % 4 == 3) bytes[i] |= 1;
        filled = true;
    }
    return bytes;
}

// A folder of the run's own under the temporary folder.
const char* BenchDirectory() {
    static std::string dir = [] {
#if defined(_WIN32)
        char temp[MAX_PATH];
        DWORD length = GetTempPathA(sizeof temp, temp);
        if (length == 0 || length >= sizeof temp) std::abort();
        std::string path = std::string(temp) + "rarur-bench-" + std::to_string(GetCurrentProcessId());
        if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
        if (!SetCurrentDirectoryA(path.c_str())) std::abort();
        return path;
#else
        char path[] = "/tmp/rarur-bench-XXXXXX";
        if (!mkdtemp(path) || chdir(path) != 0) std::abort();
        return std::string(path);
#endif
    }();
    return dir.c_str();
}

const char* InitFile200() {
    static std::string path = [] {
        std::string p = std::string(BenchDirectory()) + "/INIT200.INT";
        // Binary: the same bytes everywhere (Windows would write CR LF in text mode).
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) std::abort();
        std::fprintf(f, "CARD=0\nSWAP=0\nCONVERT=1\n");
        for (int line = 4; line <= 200; ++line)
            std::fprintf(f, "%c = %d, %c, %c, 0, %d\n", 'A' + line % 26, 1 + line % 99, line % 2 ? '7' : '2',
                         "NPS"[line % 3], line % 2);
        std::fclose(f);
        return p;
    }();
    return path.c_str();
}
