#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include "codes.h"
#include "entry/entry.h"
#include "instance_area.h"
#include "tests/support/echo_station.h"
#include "zem_main.h"

namespace {
constexpr int instance = 92;

struct Instance {
    InstanceArea area{};
    CallRecord call{};

    Instance() {
        char dir[] = "/tmp/rarur-bench-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
        StartParams start{};
        start.startTimeout = 10;
        Call(1, &start);  // no initialization file: letters A, B, C on CRs 1 to 3, FMS
    }
    ~Instance() {
        Call(11, nullptr);
        shm_unlink("/SEMZEMPH92");
    }

    int32_t Call(int function, void* params) {
        call.area = &area;
        call.function = function;
        call.instance = instance;
        call.params = params;
        return ZemMain(&call);
    }

    GateRecord::ExchangeView Gate(const char* text, int function, int hostTypeOrSize) {
        GateRecord::ParseView parse{};
        parse.addressText = text;
        parse.hostType = hostTypeOrSize;
        parse.blockSize = hostTypeOrSize;
        if (Call(function, &parse) != resultDone) std::abort();
        GateRecord::ExchangeView x{};
        x.cr = parse.cr;
        x.memtype = parse.memtype;
        x.objAddr = parse.objAddr;
        x.bit = parse.bit;
        x.count = function == 4 ? hostTypeOrSize : 1;
        return x;
    }
};

Instance& Shared() {
    static Instance instance;
    return instance;
}

void CardRoundTrip(benchmark::State& state) {
    for (auto _ : state) EchoRoundTrip();
    state.SetItemsProcessed(state.iterations());
}

void Read(benchmark::State& state, const char* text, int function, int hostTypeOrSize) {
    Instance& in = Shared();
    GateRecord::ExchangeView x = in.Gate(text, function, hostTypeOrSize);
    alignas(8) uint8_t value[512] = {};
    x.value = value;
    int readFunction = function == 4 ? 6 : 5;
    in.Call(readFunction, &x);  // brings the board up once
    for (auto _ : state) benchmark::DoNotOptimize(in.Call(readFunction, &x));
    state.SetItemsProcessed(state.iterations());
}

void MutexTakeAndRelease(benchmark::State& state) {
    Instance& in = Shared();
    for (auto _ : state) {
        ReqSem(&in.area);
        RelSem(&in.area);
    }
    state.SetItemsProcessed(state.iterations());
}
}

BENCHMARK(CardRoundTrip);
BENCHMARK_CAPTURE(Read, int16, "A301005", 3, hostTypeInt16a)->Name("SingleReadInt16");
BENCHMARK_CAPTURE(Read, block, "A301000", 4, 118)->Name("BlockReadInt16x118");
BENCHMARK(MutexTakeAndRelease);
