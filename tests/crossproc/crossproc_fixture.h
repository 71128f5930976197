// Processes of one instance number on one simulated card shared between them, on real time:
// a scratch directory with the instance's initialization file and the plant, a simulator
// namespace of this run's own, and a driver instance of this process driven through ZemMain.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "zem_main.h"
#include "tests/support/zem_call.h"

namespace crossproc {

constexpr unsigned short card = 3;

// One host's instance in this process.
struct Host {
    InstanceArea area{};
    int32_t instance = 0;

    int32_t Call(int32_t function, void* params) {
        return CallZem(area, instance, function, params);
    }
    int32_t Start(int32_t startTimeout) {
        StartParams start{};
        start.startTimeout = startTimeout;
        return Call(functionColdStart, &start);
    }
};

// A gate as the host keeps it after SingleParse.
struct Gate {
    GateRecord::ExchangeView view{};
    alignas(4) uint8_t value[4] = {};

    bool Parse(Host& host, const char* text) {
        GateRecord::ParseView parse{};
        parse.addressText = text;
        parse.hostType = hostTypeInt16a;
        if (host.Call(functionSingleParse, &parse) != resultDone) return false;
        view.cr = parse.cr;
        view.memtype = parse.memtype;
        view.objAddr = parse.objAddr;
        view.bit = parse.bit;
        view.count = 1;
        view.value = value;
        return true;
    }
    uint16_t Word() const { return static_cast<uint16_t>(value[2] | value[3] << 8); }
    void SetWord(uint16_t w) {
        value[2] = static_cast<uint8_t>(w);
        value[3] = static_cast<uint8_t>(w >> 8);
    }
};

class SharedCardInstance : public ::testing::Test {
protected:
    std::string dir;
    std::string oldCwd;
    int32_t instance = 0;

    // instanceNumber: the test's own (the mutex is machine-wide and of one layout per width).
    void Prepare(int32_t instanceNumber, const std::string& plant) {
        instance = instanceNumber;
        char templ[] = "/tmp/rarur-crossproc-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        Write("plant.toml", plant);
        char name[16];
        std::snprintf(name, sizeof name, "RARUR%02d.INT", static_cast<int>(instance));
        Write(name, "CARD=3\nA = 1, 7, N, 0, 0\n");
        setenv("CIFSIM_PLANT", (dir + "/plant.toml").c_str(), 1);
        setenv("CIFSIM_NAMESPACE", ("mailbox-" + std::to_string(getpid()) + "-" + std::to_string(instance)).c_str(), 1);
        UnlinkMutex();
    }

    void TearDown() override {
        UnlinkMutex();
        unsetenv("CIFSIM_PLANT");
        unsetenv("CIFSIM_NAMESPACE");
        if (!oldCwd.empty() && chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd;
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }

    void UnlinkMutex() const {
        UnlinkInstanceMutex(instance);
    }

    static void Write(const std::string& name, const std::string& text) {
        FILE* f = std::fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
};

inline int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace crossproc
