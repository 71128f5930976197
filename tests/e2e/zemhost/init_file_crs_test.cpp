// zemhost reads an instance's CRs from RARURnn.INT itself, for the state command: on the same
// files it must show the CRs the driver's own reader defines (missing file, the header lines,
// several CRs, a later line for a CR, CR LF line ends, the end-of-file mark).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "codes.h"
#include "config/init_file.h"
#include "host/zemhost/driver/init_file_crs.h"
#include "instance_area.h"

namespace {
using CrEntry = std::tuple<int, char, char, char>;

struct InitFileCase {
    const char* name;
    const char* content;  // null: no file
};

const InitFileCase cases[] = {
    {"no file", nullptr},
    {"header only", "CARD=0\nSWAP=0\nCONVERT=0\n"},
    {"several CRs",
     "CARD=1\nSWAP=0\nCONVERT=0\nA = 5, 7, N, 0, 0\nQ = 17, 7, S, 10, 1\nz = 99, 7, P, -3, 0\n"},
    {"a later line for a CR", "CARD=0\nSWAP=0\nCONVERT=0\nA = 5, 7, N, 0, 0\nB = 5, 7, S, 0, 0\n"},
    {"CR LF line ends", "CARD=0\r\nSWAP=0\r\nCONVERT=0\r\nD = 4, 7, N, 0, 0\r\nE = 8, 7, S, 0, 1\r\n"},
    {"end-of-file mark", "CARD=0\nSWAP=0\nCONVERT=0\nF = 6, 7, N, 0, 0\n\x1A"},
};

// A directory of its own as the current one, so that each case's file is the only one found.
class InitFileCrs : public ::testing::TestWithParam<InitFileCase> {
protected:
    void SetUp() override {
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        char pattern[] = "/tmp/zemhost-int-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        std::remove(FormInitFileName(1).c_str());
        ASSERT_EQ(chdir(previous.c_str()), 0);
        rmdir(dir.c_str());
    }
    std::string previous;
    std::string dir;
};

// The CRs the driver's reader leaves defined in an instance's area, in CR order.
std::vector<CrEntry> DriverCrs() {
    static InstanceArea area;
    std::memset(&area, 0xA5, sizeof area);
    ReadInitFile(&area, 1);
    std::vector<CrEntry> crs;
    for (int cr = 0; cr < tableSize; ++cr)
        if (static_cast<uint8_t>(area.letterByCr[cr]) != undefinedEntry)
            crs.emplace_back(cr, area.letterByCr[cr], area.protocolByCr[cr], area.formatByCr[cr]);
    return crs;
}

std::vector<CrEntry> ZemhostCrs(bool& found) {
    std::vector<CrEntry> crs;
    for (const DefinedCr& entry : ReadDefinedCrs(1, found))
        crs.emplace_back(entry.cr, entry.letter, entry.protocol, entry.format);
    std::sort(crs.begin(), crs.end());
    return crs;
}

TEST_P(InitFileCrs, ShowsTheCrsTheDriverDefines) {
    const InitFileCase& c = GetParam();
    if (c.content != nullptr) {
        FILE* file = std::fopen(FormInitFileName(1).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(c.content, file);
        std::fclose(file);
    }
    bool found = false;
    const std::vector<CrEntry> shown = ZemhostCrs(found);
    EXPECT_EQ(found, c.content != nullptr);
    EXPECT_EQ(shown, DriverCrs());
}

INSTANTIATE_TEST_SUITE_P(Files, InitFileCrs, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});
}  // namespace
