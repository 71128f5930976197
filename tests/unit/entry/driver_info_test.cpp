// Function 14: the record the host reads before it allocates any area, and the banner's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codes.h"
#include "entry/entry.h"
#include "tests/support/log_capture.h"
#include "zem_main.h"
#include "function_number.h"

namespace {
// Calls the driver's entry point for function 14 with a record but no area and compares the fields
// it fills, then takes the banner text apart into its lines. The two tests meet in driverBanner:
// the first expects it in the record, the second checks its bytes.
TEST(DriverInfo, FillsTheRecordWithoutAnAreaAndLeavesTheHostsWords) {
    DriverInfoRecord info{};
    // Two recognisable values, so that a write to either word during the call shows up in the
    // comparisons further down.
    info.hostUnwritten[0] = 0x5A5A5A5A;
    info.hostUnwritten[1] = -1234;
    CallRecord call{};
    call.area = nullptr;
    call.function = functionDriverInfo;
    call.instance = 46;
    call.params = &info;
    ClearLog();
    EXPECT_EQ(ZemMain(&call), resultDone);
    EXPECT_EQ(info.firstCode, 70);
    EXPECT_STREQ(info.shortName, "Profibus FMS/FDL (Hilscher)");
    EXPECT_EQ(info.banner, driverBanner);
    // The expected size depends on the pointer width of the build, 4 bytes more when pointers are
    // not 4 bytes wide.
    EXPECT_EQ(info.areaSize, sizeof(void*) == 4 ? 2642 : 2646);
    EXPECT_EQ(info.secondCode, 2);
    EXPECT_EQ(info.hostUnwritten[0], 0x5A5A5A5A);
    EXPECT_EQ(info.hostUnwritten[1], -1234);
    EXPECT_EQ(info.thirdCode, 3);
    EXPECT_TRUE(CapturedLog().empty());
}

TEST(DriverInfo, BannerIsAFourLineBoxOf236Bytes) {
    const std::string banner = driverBanner;
    ASSERT_EQ(banner.size(), 236u);
    std::vector<std::string> lines;
    for (size_t from = 0; from < banner.size();) {
        const size_t end = banner.find("\r\n", from);
        // Must be the fatal kind: with end at npos, from would wrap round to 1 and the loop would
        // never finish.
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(banner.substr(from, end - from));
        from = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    const std::string rule(66, '\xC4');
    const std::string tail(8, ' ');
    EXPECT_EQ(lines[0], "");
    // A box line is 1 + 66 + 1 + 8 = 76 bytes, 78 with CR LF. Three of them plus the 2 bytes of
    // the empty first line give the 236.
    EXPECT_EQ(lines[1], "\xDA" + rule + "\xBF" + tail);
    const std::string middle = "  RARUR:  PROFIBUS (FMS, FDL) on Hilscher card    (32 bit driver) ";
    EXPECT_EQ(middle.size(), 66u);
    EXPECT_EQ(lines[2], "\xB3" + middle + "\xB3" + tail);
    EXPECT_EQ(lines[3], "\xC0" + rule + "\xD9" + tail);
}
}
