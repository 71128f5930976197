// What zemhost plot makes of a scan's CSV before gnuplot sees it: records split whatever their
// quoting, the window's times, and readings reduced to pixel columns with their extremes and
// gaps kept.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/zemhost/plot/csv_reader.h"
#include "host/zemhost/plot/scan_file.h"
#include "host/zemhost/plot/trend.h"

namespace {
std::vector<std::vector<std::string>> ReadAll(const std::string& text, CsvRead& end, long& endLine) {
    std::string path = testing::TempDir() + "plot_reading_XXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    CsvReader reader;
    EXPECT_TRUE(OpenCsv(reader, path));
    std::vector<std::vector<std::string>> records;
    while ((end = ReadCsvRecord(reader)) == CsvRead::Record) records.emplace_back(reader.fields.begin(), reader.fields.end());
    endLine = reader.recordLine;
    CloseCsv(reader);
    std::remove(path.c_str());
    return records;
}

using Records = std::vector<std::vector<std::string>>;

TEST(PlotReading, RecordsSplitWhateverTheirQuoting) {
    struct Case {
        const char* what;
        std::string text;
        Records records;
    };
    const Case cases[] = {
        {"plain", "a,b,c\n1,,3\n", {{"a", "b", "c"}, {"1", "", "3"}}},
        {"a comma and doubled quotes in quotes", "\"x, \"\"y\"\"\",z\n", {{"x, \"y\"", "z"}}},
        {"a quoted field over a line end", "\"one\ntwo\",z\nnext\n", {{"one\ntwo", "z"}, {"next"}}},
        {"a quote inside an unquoted field", "12\"5,z\n", {{"12\"5", "z"}}},
        {"CR LF line ends", "a,b\r\n\"c\"\r\n", {{"a", "b"}, {"c"}}},
        {"no line end at the end", "a,b", {{"a", "b"}}},
    };
    for (const Case& c : cases) {
        CsvRead end;
        long line = 0;
        EXPECT_EQ(ReadAll(c.text, end, line), c.records) << c.what;
        EXPECT_EQ(end, CsvRead::End) << c.what;
    }
}

// A quote left open is told where its record began, once the limit of lines is passed, and
// nothing of the rest of the file is taken for fields.
TEST(PlotReading, AnUnclosedQuoteIsToldAtItsLine) {
    std::string text = "time,cycle,a\n2024-05-01T12:00:00.000Z,1,\"5\n";
    for (int i = 0; i < 1000; ++i) text += "2024-05-01T12:00:01.000Z,2,6\n";
    CsvRead end;
    long line = 0;
    Records records = ReadAll(text, end, line);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(end, CsvRead::Unclosed);
    EXPECT_EQ(line, 2);
}

TEST(PlotReading, WindowTimes) {
    const double may1Noon = 1714564800;   // 2024-05-01T12:00:00Z
    struct Case {
        const char* text;
        bool valid;
        double seconds;
    };
    const Case cases[] = {
        {"2024-05-01T12:00:00.123Z", true, may1Noon + 0.123},
        {"2024-05-01T12:00:00Z", true, may1Noon},
        {"2024-05-01 12:00", true, may1Noon},
        {"2024-05-01 12:00:30", true, may1Noon + 30},
        {"12:30", true, may1Noon + 1800},   // on the day of the first reading
        {"00:00:05", true, may1Noon - 43200 + 5},
        {"noon", false, 0},
        {"2024-13-01T00:00:00Z", false, 0},
        {"2024-05-01T12:00:00Zjunk", false, 0},
    };
    for (const Case& c : cases) {
        double seconds = -1;
        EXPECT_EQ(ParseTimeText(c.text, may1Noon + 3600, seconds), c.valid) << c.text;
        if (c.valid) EXPECT_NEAR(seconds, c.seconds, 1e-6) << c.text;
    }
}

// A thousand readings in ten columns: each column keeps its least and greatest value, a spike
// of one reading among them; a gap (a failed read, a nan) breaks the line where it lies.
TEST(PlotReading, ColumnsKeepTheExtremesAndTheGaps) {
    TimeAxis axis{0, 1000, 10};
    GateTrend gate;
    for (int i = 0; i < 1000; ++i) {
        if (i == 250) AddGap(gate, 0);
        AddSample(gate, axis, 0, i, i == 437 ? 1e6 : (i % 2 ? -std::sin(i) : std::sin(i)));
        if (i == 799) AddSample(gate, axis, 0, i + 0.5, NAN);
    }
    ASSERT_EQ(gate.elements.size(), 1u);
    const std::vector<PixelColumn>& columns = gate.elements[0].columns;
    ASSERT_EQ(columns.size(), 10u);
    EXPECT_EQ(columns[4].high, 1e6);
    EXPECT_EQ(columns[4].highTime, 437);
    for (size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(columns[c].samples, 100u) << c;
        EXPECT_LT(columns[c].low, -0.9) << c;
        if (c != 4) EXPECT_GT(columns[c].high, 0.9) << c;
        EXPECT_EQ(columns[c].gapInside, c == 2) << c;
        EXPECT_EQ(columns[c].gapBefore, c == 8) << c;
    }
    EXPECT_EQ(gate.notFinite, 1u);
    EXPECT_FALSE(gate.whole);
}
}
