// One driver instance under test: its area, its own scratch directory and its own mutex name
// (instance numbers 40 to 79 belong to these tests, one per test), the log and card cleared.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codes.h"
#include "host_log.h"
#include "host_records.h"
#include "instance_area.h"
#include "tests/support/card_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_line_print.h"
#include "tests/support/scratch_dir.h"
#include "zem_main.h"
#include "tests/support/zem_call.h"

class Instance {
public:
    explicit Instance(int32_t number) : number(number) {
        UnlinkMutex();
        ClearLog();
        ResetCard();
        std::memset(&area, 0, sizeof area);
    }
    ~Instance() {
        if (area.mutex != nullptr && area.shutDown == 0) Call(functionEndZem, nullptr);
        UnlinkMutex();
    }

    int32_t Call(int32_t function, void* params) {
        return CallZem(area, number, function, params);
    }
    int32_t Start(int32_t startTimeout = 0) {
        StartParams start{};
        start.startTimeout = startTimeout;
        return Call(functionColdStart, &start);
    }
    std::string MutexName() const {
        char name[32];
        std::snprintf(name, sizeof name, "SEMZEMPH%02d", number);
        return name;
    }
    void UnlinkMutex() const { shm_unlink(("/" + MutexName()).c_str()); }

    const int32_t number;
    InstanceArea area;
    ScratchDir dir;
};

// The auto-check gate: function 3 accepts it and leaves memtype 100 and autoCheck 1, which
// shows whether the function ran.
struct AutoCheckGate {
    GateRecord::ParseView view{};
    AutoCheckGate() {
        view.addressText = "$AUTOCHECKCOMMSTATE";
        view.memtype = -7;
        view.cr = -7;
    }
};
