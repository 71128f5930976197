// The same public headers from C++: records, ZemMain's pointer type and err.
#include <cstdio>
#include <talpro.h>
#include <zem_main.h>

int main() {
    ZemMainProc zemMain = nullptr;
    GateRecord::ExchangeView exchange{};
    std::printf("C++ host: exchange view %u bytes, ZemMain pointer %s\n", static_cast<unsigned>(sizeof exchange),
                zemMain ? "set" : "unset");
    return err(32, "RARUR> from C++") > 0 ? 0 : 1;
}
