// The CRs zemhost shows for the state and warm start commands are those the driver takes from
// RARURnn.INT: the file's CRs in CR order, the driver's defaults where the file is missing or
// has an error, and none of the reader's log lines in the driver's log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "host/zemhost/driver/defined_crs.h"
#include "host/zemhost/driver/driver_log.h"
#include "include/host_log.h"

namespace {
using CrEntry = std::tuple<int, char, char, char>;

struct InitFileCase {
    const char* name;
    const char* content;   // null: no file
    std::vector<CrEntry> shown;
};

const std::vector<CrEntry> defaults = {{1, 'A', '7', 'N'}, {2, 'B', '7', 'N'}, {3, 'C', '7', 'N'}};

const InitFileCase cases[] = {
    {"no file", nullptr, defaults},
    {"header only", "CARD=0\nSWAP=0\nCONVERT=0\n", {}},
    {"several CRs out of order",
     "CARD=1\nSWAP=0\nCONVERT=0\nQ = 17, 7, S, 10, 1\nA = 5, 7, N, 0, 0\nz = 99, 2, P, -3, 0\n",
     {{5, 'A', '7', 'N'}, {17, 'Q', '7', 'S'}, {99, 'z', '2', 'P'}}},
    {"a later line for a CR",
     "CARD=0\nSWAP=0\nCONVERT=0\nA = 5, 7, N, 0, 0\nB = 5, 7, S, 0, 0\n",
     {{5, 'B', '7', 'S'}}},
    {"CR LF line ends",
     "CARD=0\r\nSWAP=0\r\nCONVERT=0\r\nD = 4, 7, N, 0, 0\r\nE = 8, 7, S, 0, 1\r\n",
     {{4, 'D', '7', 'N'}, {8, 'E', '7', 'S'}}},
    {"end-of-file mark",
     "CARD=0\nSWAP=0\nCONVERT=0\nF = 6, 7, N, 0, 0\n\x1A"
     "G = 7, 7, N, 0, 0\n",
     {{6, 'F', '7', 'N'}}},
    // A card beyond the last one fails the first line: the driver runs on its defaults, and
    // the CR lines after it define nothing.
    {"a card out of range", "CARD=9\nSWAP=0\nCONVERT=0\nA = 5, 7, N, 0, 0\n", defaults},
};

// A directory of its own as the current one, so that each case's file is the only one found.
class DefinedCrs : public ::testing::Test {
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
        std::remove("driver.log");
        ASSERT_EQ(chdir(previous.c_str()), 0);
        rmdir(dir.c_str());
    }
    static void WriteInitFile(const char* content) {
        FILE* file = std::fopen(FormInitFileName(1).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(content, file);
        std::fclose(file);
    }
    std::string previous;
    std::string dir;
};

class DefinedCrsOfFile : public DefinedCrs, public ::testing::WithParamInterface<InitFileCase> {};

std::vector<CrEntry> ShownCrs(bool& found) {
    std::vector<CrEntry> crs;
    for (const DefinedCr& entry : ReadDefinedCrs(1, found))
        crs.emplace_back(entry.cr, entry.letter, entry.protocol, entry.format);
    return crs;
}

TEST_P(DefinedCrsOfFile, ShowsTheCrsTheDriverTakes) {
    const InitFileCase& c = GetParam();
    if (c.content != nullptr) WriteInitFile(c.content);
    bool found = false;
    EXPECT_EQ(ShownCrs(found), c.shown);
    EXPECT_EQ(found, c.content != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, DefinedCrsOfFile, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// The reader logs as the driver does; in zemhost those lines would pass for the driver's.
// The driver's own lines after it still reach the log.
TEST_F(DefinedCrs, ReadingLeavesTheDriverLogAsItWas) {
    WriteInitFile("CARD=0\nSWAP=0\nCONVERT=0\nA = 5, 7, N, 0, 0\nthis line is an error\n");
    LogSettings settings;
    settings.file = "driver.log";
    std::string why;
    ASSERT_TRUE(StartDriverLog(settings, why)) << why;
    uint64_t before = MarkDriverLog();
    bool found = false;
    ShownCrs(found);
    EXPECT_TRUE(found);
    EXPECT_EQ(MarkDriverLog(), before);
    err(logLevelError, "RARUR> a line of the driver");
    EXPECT_EQ(FindLastDriverLineSince(before), "RARUR> a line of the driver");
    StopDriverLog();
}
}   // namespace
