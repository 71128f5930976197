// The scan's record forms: the wide CSV's header and rows (a block's elements in columns of
// their own, a failed read as empty cells named in failed), the long records of a write and
// an overrun, and the names of day files.
#include <gtest/gtest.h>
#include "host/zemhost/output/output_file.h"
#include "host/zemhost/output/scan_output.h"

namespace {
// Checks the scan's output text byte for byte, from values built by hand, so no station or file is
// needed. Integers and Text build the GateValue that a read or write would carry, and the forming
// functions turn it into a wide row, a long CSV record or a JSON line. One fixed time serves every
// record, which keeps the expected text constant.
constexpr int64_t may1Noon = 1714564800123;   // 2024-05-01T12:00:00.123Z

GateValue Integers(std::vector<int64_t> values, bool list) {
    GateValue value;
    value.integers = std::move(values);
    value.isList = list;
    return value;
}

GateValue Text(const std::string& text) {
    GateValue value;
    value.text = text;
    value.isText = true;
    return value;
}

TEST(ScanOutput, WideRowsHoldAColumnPerElement) {
    const std::vector<WideGate> gates = {{"speed, motor 1", false, 1}, {"zones", true, 3}, {"line", false, 1}};
    EXPECT_EQ(FormWideHeader(gates), "time,cycle,\"speed, motor 1\",zones[0],zones[1],zones[2],line,failed,skipped,overrun_ms\n");
    GateValue speed;
    speed.reals = {1234.5f};
    speed.isReal = true;
    const std::vector<WideCell> cells = {{true, speed}, {true, Integers({181, 183, -185}, true)},
                                         {true, Text("say \"hi\", then")}};
    EXPECT_EQ(FormWideRow(may1Noon, 7, gates, cells, 0),
              "2024-05-01T12:00:00.123Z,7,1234.5,181,183,-185,\"say \"\"hi\"\", then\",,,0\n");
    // A read that failed leaves its cells empty and names its gate; a block that came back
    // short leaves its last cells empty.
    const std::vector<WideCell> failed = {{false, {}}, {true, Integers({1, 2}, true)}, {false, {}}};
    EXPECT_EQ(FormWideRow(may1Noon, 8, gates, failed, 4870),
              "2024-05-01T12:00:00.123Z,8,,1,2,,,\"speed, motor 1;line\",,4870\n");
    // A gate left out as its CR failed earlier in the cycle is named apart from the failed ones.
    const std::vector<WideCell> skipped = {{false, {}}, {false, {}, true}, {false, {}, true}};
    EXPECT_EQ(FormWideRow(may1Noon, 9, gates, skipped, 0),
              "2024-05-01T12:00:00.123Z,9,,,,,,\"speed, motor 1\",zones;line,0\n");
}

TEST(ScanOutput, WritesAndOverrunsAreRecords) {
    ScanRecord write;
    write.millis = may1Noon;
    write.cycle = 1;
    write.event = "write";
    write.name = "line";
    write.address = "AS0200016";
    write.type = "string";
    write.hasValue = true;
    write.value = Text("Hi, there");
    EXPECT_EQ(FormLongRecord(ScanFormat::Csv, write),
              "2024-05-01T12:00:00.123Z,1,write,line,AS0200016,string,ok,\"Hi, there\",\n");
    EXPECT_EQ(FormLongRecord(ScanFormat::Jsonl, write),
              "{\"time\":\"2024-05-01T12:00:00.123Z\",\"cycle\":1,\"event\":\"write\",\"name\":\"line\","
              "\"address\":\"AS0200016\",\"type\":\"string\",\"status\":\"ok\",\"value\":\"Hi, there\"}\n");
    // The copy still holds the text from write, so it is hasValue being false that empties the
    // value cell. A result of 2 turns the status to error.
    ScanRecord refused = write;
    refused.result = 2;
    refused.hasValue = false;
    refused.reason = "RARUR> Error in send request";
    EXPECT_EQ(FormLongRecord(ScanFormat::Csv, refused),
              "2024-05-01T12:00:00.123Z,1,write,line,AS0200016,string,error,,RARUR> Error in send request\n");
    ScanRecord overrun;
    overrun.millis = may1Noon;
    overrun.cycle = 3;
    overrun.event = "overrun";
    overrun.hasValue = true;
    // The value is the excess over the interval: 1250 - 1000 = 250 ms. No gate is involved, so
    // name, address and type stay empty.
    overrun.value = Integers({250}, false);
    overrun.reason = "the cycle took 1250 ms, the interval is 1000 ms";
    EXPECT_EQ(FormLongRecord(ScanFormat::Csv, overrun),
              "2024-05-01T12:00:00.123Z,3,overrun,,,,ok,250,\"the cycle took 1250 ms, the interval is 1000 ms\"\n");
}

TEST(ScanOutput, DayFilesTakeTheDateBeforeTheExtension) {
    // Only a dot in the last path part starts an extension: the one in plant.a is skipped, and so
    // is the leading dot of .csv.
    const std::pair<const char*, const char*> cases[] = {
        {"trend.csv", "trend-2024-05-01.csv"},
        {"logs/plant.a/trend.csv", "logs/plant.a/trend-2024-05-01.csv"},
        {"logs/plant.a/trend", "logs/plant.a/trend-2024-05-01"},
        {"C:\\logs\\trend.jsonl", "C:\\logs\\trend-2024-05-01.jsonl"},
        {".csv", ".csv-2024-05-01"},
    };
    for (const auto& [path, daily] : cases) EXPECT_EQ(FormDailyPath(path, "2024-05-01"), daily) << path;
}
}
