// The cost of the driver's counters: the same single read on an instance that counts and on
// one whose record the hooks do not take (they then stop at the look-up of the record), the
// hooks of one exchange alone (with the put's mark and the reply's timing from it), one read
// of the monotonic clock and one of the processor's tick counter.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include "bench/bench_data.h"
#include "card/counters.h"
#include "codes.h"
#include "instance_area.h"
#include "platform/clock.h"
#include "platform/cpu_ticks.h"
#include "platform/named_mutex.h"
#include "platform/real_clock.h"
#include "zem_main.h"

namespace {
struct CountedInstance {
    int number;
    InstanceArea area{};
    CallRecord call{};
    GateRecord::ExchangeView gate{};
    alignas(8) uint8_t value[8] = {};

    CountedInstance(int number, bool counting) : number(number) {
        BenchDirectory();
        StartParams start{};
        start.startTimeout = 10;
        Call(1, &start);
        if (!counting) {
            // Another tag: the hooks find no record of theirs and count nothing.
            auto* record = reinterpret_cast<InstanceCounters*>(static_cast<unsigned char*>(NamedMutexShared(area.mutex)) +
                                                               countersOffset);
            record->tag = 0;
        }
        GateRecord::ParseView parse{};
        parse.addressText = "A301005";
        parse.hostType = hostTypeInt16a;
        if (Call(3, &parse) != resultDone) std::abort();
        gate.cr = parse.cr;
        gate.memtype = parse.memtype;
        gate.objAddr = parse.objAddr;
        gate.bit = -1;
        gate.count = 1;
        gate.value = value;
        Call(5, &gate);   // brings the board up once
    }
    ~CountedInstance() {
        Call(11, nullptr);
        char name[16];
        std::snprintf(name, sizeof name, "/SEMZEMPH%02d", number);
        shm_unlink(name);
    }
    int32_t Call(int function, void* params) {
        call.area = &area;
        call.function = function;
        call.instance = number;
        call.params = params;
        return ZemMain(&call);
    }
};

// Numbers no other benchmark or test takes, each build its own.
constexpr int countedInstance = sizeof(void*) == 8 ? 6 : 8;

CountedInstance& Counted() {
    static CountedInstance instance(countedInstance, true);
    return instance;
}
CountedInstance& Uncounted() {
    static CountedInstance instance(countedInstance + 1, false);
    return instance;
}

void SingleReadCounted(benchmark::State& state) {
    CountedInstance& in = Counted();
    for (auto _ : state) benchmark::DoNotOptimize(in.Call(5, &in.gate));
    state.SetItemsProcessed(state.iterations());
}

void SingleReadUncounted(benchmark::State& state) {
    CountedInstance& in = Uncounted();
    for (auto _ : state) benchmark::DoNotOptimize(in.Call(5, &in.gate));
    state.SetItemsProcessed(state.iterations());
}

// What one positive exchange adds: the request, its reply's time (with the put's mark and the
// reply's timing from it, as the exchange has them), the positive reply.
void ExchangeHooks(benchmark::State& state) {
    CountedInstance& in = Counted();
    for (auto _ : state) {
        CrCounters* slot = CountRequestSent(&in.area, CountersOf(&in.area));
        CountReplyTaken(slot, MarkNow());
        CountPositiveReply(slot);
    }
    state.SetItemsProcessed(state.iterations());
}

void SteadyClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SteadyMicros());
    state.SetItemsProcessed(state.iterations());
}

// One read of the processor's tick counter, of which an exchange makes two (its put's mark and
// its reply's time); 0 where the counter is not invariant and the clock is read instead.
void TickCounterRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cputicks::ReadTicks());
    state.SetItemsProcessed(state.iterations());
}
}

BENCHMARK(SingleReadCounted);
BENCHMARK(SingleReadUncounted);
BENCHMARK(ExchangeHooks);
BENCHMARK(SteadyClockRead);
BENCHMARK(TickCounterRead);
