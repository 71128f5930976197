// The initialization-file reader: what a file stores, every message in order, each failure
// with the defaults on top of the earlier lines, the taking of long lines, the line limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codes.h"
#include "config/init_file.h"
#include "host_log.h"
#include "instance_area.h"
#include "tests/support/init_file_byte_cases.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_line_print.h"
#include "tests/support/scratch_dir.h"

namespace {
// The fixture's tests put an initialization file in place or leave it out, run ReadInitFile as
// instance 1 and then check two results: the captured log and the letter and CR tables of the
// area. Read does the first half; ExpectLetter then proves the entries that should be stored, and
// ExpectOnlyDefined that the others are undefined. Since Read refills the area with this byte and
// clears the log, it has to run before the checks of each case, and a field the reader never set
// shows 0xA5 rather than a plausible zero. The last test needs no file and tries the two character
// checks on every char value.
constexpr uint8_t dirt = 0xA5;
const char* const fileName = "RARUR01.INT";

// Reads `content` (or no file at all) as instance 1 into an area full of dirt.
class InitFile : public ::testing::Test {
protected:
    ScratchDir dir;
    InstanceArea area;

    // A null content writes nothing, but it removes nothing either: a file, FIFO or directory
    // already under the name stays and is what the reader meets.
    void Read(const std::string* content) {
        if (content != nullptr) dir.Write(fileName, *content);
        // Refilled for each reading, so nothing stored by an earlier case can satisfy a later one.
        // The reader has to clear the tables itself, as a bias or swap entry it skipped would hold
        // dirt instead of 0.
        std::memset(&area, dirt, sizeof area);
        // Cleared just before the reading, so CapturedLog holds this one reading from its first
        // message on.
        ClearLog();
        ReadInitFile(&area, 1);
    }
    // Passing the address is enough, as the string outlives the call. Read(nullptr) still picks
    // the pointer overload, because a null pointer converts to it directly while this one would
    // need a string to be constructed.
    void Read(const std::string& content) { Read(&content); }

    // Every letter and CR other than those given is undefined.
    void ExpectOnlyDefined(const std::set<int>& letters, const std::set<int>& crs) {
        // The sets are permissions, not demands: an index found in them is skipped, so a caller
        // proves the entries it does expect with ExpectLetter. With {'A'} and {1}, index 65 is
        // skipped for the letter tables only, and letterByCr[65] must still be undefined.
        for (int i = 0; i < tableSize; ++i) {
            if (!letters.count(i)) {
                EXPECT_EQ(area.crByLetter[i], undefinedEntry) << "letter " << i;
                EXPECT_EQ(ByValue(area.biasByLetter[i]), 0) << "letter " << i;
            }
            if (!crs.count(i)) {
                // Compared as unsigned bytes: where char is signed, a mark of 128 or above would
                // be read as a negative number.
                EXPECT_EQ(static_cast<uint8_t>(area.letterByCr[i]), undefinedEntry) << "CR " << i;
                EXPECT_EQ(static_cast<uint8_t>(area.protocolByCr[i]), undefinedEntry) << "CR " << i;
                EXPECT_EQ(static_cast<uint8_t>(area.formatByCr[i]), undefinedEntry) << "CR " << i;
                EXPECT_EQ(area.swapByCr[i], 0) << "CR " << i;
            }
        }
    }
    // A line is spread over two kinds of table: CR and bias are found by letter, while letter,
    // protocol, format and swap flag are found by CR. The two directions agree only until a later
    // line takes the same CR for another letter; after that this check no longer fits the first
    // letter.
    void ExpectLetter(unsigned char letter, int cr, char protocol, char format, int bias, int swap) {
        SCOPED_TRACE(std::string("letter ") + static_cast<char>(letter));
        EXPECT_EQ(area.crByLetter[letter], cr);
        EXPECT_EQ(ByValue(area.biasByLetter[letter]), bias);
        EXPECT_EQ(area.letterByCr[cr], static_cast<char>(letter));
        EXPECT_EQ(area.protocolByCr[cr], protocol);
        EXPECT_EQ(area.formatByCr[cr], format);
        EXPECT_EQ(area.swapByCr[cr], swap);
    }
    // The defaults' three letters, with the bias and swap flag the reading left them.
    void ExpectDefaultLetters(int biasA = 0, int biasB = 0, int biasC = 0, int swap1 = 0, int swap2 = 0, int swap3 = 0) {
        // Biases go with the letters and swap flags with the CRs, so leftovers of an earlier line
        // are given separately. After A = 3, 2, S, 9, 1 and then the defaults, biasA is 9 and
        // swap3 is 1, although A is now on CR 1.
        ExpectLetter('A', 1, '7', 'N', biasA, swap1);
        ExpectLetter('B', 2, '7', 'N', biasB, swap2);
        ExpectLetter('C', 3, '7', 'N', biasC, swap3);
        // The defaults clear this flag even if the file said SWAP=1 before the line that failed.
        EXPECT_EQ(area.swapAll, 0);
    }
};

// Whole LogLine values are compared, level included, and the reader logs even its plain progress
// messages at the error level.
std::vector<LogLine> Lines(const std::vector<std::string>& texts) {
    std::vector<LogLine> lines;
    for (const std::string& t : texts) lines.push_back({logLevelError, t});
    return lines;
}

// A log with no more than `from` entries gives an empty list, which fails the comparison instead
// of indexing out of range. Callers that count back from the end check the size first, since
// size_t would wrap.
std::vector<std::string> Texts(const std::vector<LogLine>& log, size_t from) {
    std::vector<std::string> texts;
    for (size_t i = from; i < log.size(); ++i) texts.push_back(log[i].text);
    return texts;
}

// The CR lines cover both endings: A gives a bias and a swap flag, B stops after the bias and must
// end up with flag 0, and C gives 100 and 1, which cleared tables could not imitate.
const std::string exampleFile =
    "CARD=0\nSWAP=1\nCONVERT=0\nA = 1, 7, N, 0, 0\nB = 2, 7, P, 0\nC = 3, 2, S, 100, 1\n";

TEST_F(InitFile, ReadsTheExampleFileWithItsWholeLogInEitherLineEnd) {
    for (const char* lineEnd : {"\n", "\r\n"}) {
        // Names the round by the length of its line end, 1 for LF and 2 for CR LF.
        SCOPED_TRACE(std::strlen(lineEnd));
        std::string content;
        for (char c : exampleFile) content += c == '\n' ? std::string(lineEnd) : std::string(1, c);
        Read(content);
        // One expected log serves both rounds: the echoed lines end in a bare LF, so a CR that
        // reached the log would fail the second round.
        EXPECT_EQ(CapturedLog(), Lines({
                                     "RARUR> Opening init file RARUR01.INT",
                                     "RARUR> Init file RARUR01.INT opened",
                                     "RARUR> Detected initalization for card 0",
                                     "RARUR> Integer/long integer will be swapped.",
                                     "RARUR> Floating points values will NOT\n",
                                     "RARUR> Be converted from / to Siemens values\n",
                                     "RARUR> A = 1, 7, N, 0, 0\n",
                                     "RARUR> B = 2, 7, P, 0\n",
                                     "RARUR> C = 3, 2, S, 100, 1\n",
                                     "RARUR> Init file RARUR01.INT read without errors (6 lines).\n",
                                 }));
        EXPECT_EQ(area.cardNumber, 0);
        EXPECT_EQ(area.swapAll, 1);
        EXPECT_EQ(area.convertSiemens, 0);
        ExpectLetter('A', 1, '7', 'N', 0, 0);
        ExpectLetter('B', 2, '7', 'P', 0, 0);
        ExpectLetter('C', 3, '2', 'S', 100, 1);
        ExpectOnlyDefined({'A', 'B', 'C'}, {1, 2, 3});
    }
}

// The optional header lines, their order, and the end of the file inside the header.
TEST_F(InitFile, ReadsTheHeaderLinesThatArePresent) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> log;  // after the opening messages
        int swapAll;
        int convertSiemens;
        // Set where the reading ends in the defaults. They bring swapAll back to 0, while
        // convertSiemens keeps what the header gave it.
        bool defaults;
    };
    const std::string noSwap = "RARUR> No SWAP=X in INT file. Integer/long integer will be swapped.";
    const std::string swapped = "RARUR> Integer/long integer will be swapped.";
    const std::string noConvert = "RARUR> No CONVERT=X in INT file.\n";
    const std::string willNot = "RARUR> Floating points values will NOT\n";
    const std::string beConverted = "RARUR> Be converted from / to Siemens values\n";
    const std::string willBe = "RARUR> Floating points values will be ..\n";
    const std::string converted = "RARUR> .. converted from / to Siemens values\n";
    const std::string defaults = "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)";
    const Case cases[] = {
        {"no SWAP line: the CR lines count from 3", "CARD=1\nCONVERT=1\nA = 1, 7, N, 0\n",
         {"RARUR> Detected initalization for card 1", noSwap, willBe, converted, "RARUR> A = 1, 7, N, 0\n",
          "RARUR> Init file RARUR01.INT read without errors (3 lines).\n"},
         1, 1, false},
        {"no SWAP line, failing CR line 3", "CARD=1\nCONVERT=1\nD = 5, 7, N\n",
         {"RARUR> Detected initalization for card 1", noSwap, willBe, converted, "RARUR> D = 5, 7, N\n",
          "RARUR> ERROR in File RARUR01.INT in Line 3.(arg cnt)", defaults},
         0, 1, true},
        {"neither optional line: line 2 is a CR line", "CARD=0\nA = 1, 7, N, 0\n",
         {"RARUR> Detected initalization for card 0", noSwap, noConvert, willNot, beConverted,
          "RARUR> A = 1, 7, N, 0\n", "RARUR> Init file RARUR01.INT read without errors (2 lines).\n"},
         1, 0, false},
        {"neither optional line, failing CR line 2", "CARD=0\nD = 5, 7, N\n",
         {"RARUR> Detected initalization for card 0", noSwap, noConvert, willNot, beConverted,
          "RARUR> D = 5, 7, N\n", "RARUR> ERROR in File RARUR01.INT in Line 2.(arg cnt)", defaults},
         0, 0, true},
        {"CONVERT before SWAP", "CARD=0\nCONVERT=1\nSWAP=1\nA = 1, 7, N, 0\n",
         {"RARUR> Detected initalization for card 0", noSwap, willBe, converted, "RARUR> SWAP=1\n",
          "RARUR> ERROR in File RARUR01.INT in Line 3.(arg cnt)", defaults},
         0, 1, true},
        {"SWAP=0 and CONVERT=1, then the end", "CARD=3\nSWAP=0\nCONVERT=1\n",
         {"RARUR> Detected initalization for card 3", "RARUR> Integer/long integer will NOT be swapped.", willBe,
          converted, "RARUR> Init file RARUR01.INT read without errors (3 lines).\n"},
         0, 1, false},
        {"only the CARD line", "CARD=0\n",
         {"RARUR> Detected initalization for card 0", noSwap, noConvert, willNot, beConverted, "RARUR> CARD=0\n",
          "RARUR> ERROR in File RARUR01.INT in Line 1.(arg cnt)", defaults},
         0, 0, true},
        {"only the CARD and SWAP lines", "CARD=0\nSWAP=1\n",
         {"RARUR> Detected initalization for card 0", swapped, noConvert, willNot, beConverted, "RARUR> SWAP=1\n",
          "RARUR> ERROR in File RARUR01.INT in Line 2.(arg cnt)", defaults},
         0, 0, true},
        {"only the CARD and CONVERT lines", "CARD=0\nCONVERT=1\n",
         {"RARUR> Detected initalization for card 0", noSwap, willBe, converted,
          "RARUR> Init file RARUR01.INT read without errors (2 lines).\n"},
         1, 1, false},
        {"the three header lines, the last without a line end", "CARD=2\nSWAP=1\nCONVERT=0",
         {"RARUR> Detected initalization for card 2", swapped, willNot, beConverted,
          "RARUR> Init file RARUR01.INT read without errors (3 lines).\n"},
         1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read(c.content);
        const std::vector<LogLine> log = CapturedLog();
        // Has to stop the test here, as log[0] and log[1] are read next.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], (LogLine{logLevelError, "RARUR> Opening init file RARUR01.INT"}));
        EXPECT_EQ(log[1], (LogLine{logLevelError, "RARUR> Init file RARUR01.INT opened"}));
        EXPECT_EQ(Texts(log, 2), c.log);
        EXPECT_EQ(area.swapAll, c.swapAll);
        EXPECT_EQ(area.convertSiemens, c.convertSiemens);
        // The defaults are asked about first, because a file that failed can contain A = 1 as
        // well, as in the case with CONVERT before SWAP.
        if (c.defaults)
            ExpectDefaultLetters();
        else if (c.content.find("A = 1") != std::string::npos)
            ExpectLetter('A', 1, '7', 'N', 0, 0);
        ExpectOnlyDefined({'A', 'B', 'C'}, {1, 2, 3});
        // The check above skips A, so a file of header lines alone needs this one to show that no
        // defaults were applied.
        if (!c.defaults && c.content.find("A = 1") == std::string::npos) EXPECT_EQ(area.crByLetter['A'], undefinedEntry);
    }
}

TEST_F(InitFile, StartsWithDefaultsWhenTheFileIsMissingEmptyOrHasNoCardLine) {
    struct Case {
        const char* what;
        const char* content;  // null: no file
        std::vector<std::string> log;
    };
    const std::string opening = "RARUR> Opening init file RARUR01.INT";
    const std::string opened = "RARUR> Init file RARUR01.INT opened";
    const std::string defaults = "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)";
    const std::string badFirst = "RARUR> ERROR in Line 1.";
    // Cards 0 to 3 are accepted, so 4 and -1 lie just outside. 4294967296 is 2 to the power 32:
    // cut to 32 bits it would become 0 and pass as card 0, so the range must be checked before any
    // narrowing. The key has to match exactly, in upper case and with the equals sign right behind
    // it.
    const Case cases[] = {
        {"no file", nullptr, {opening, "RARUR> File RARUR01.INT not found.", defaults}},
        {"empty file", "", {opening, opened, "RARUR> ERROR: Size of RARUR01.INT exeeds 3000 Bytes", defaults}},
        {"card 4", "CARD=4\nSWAP=1\n", {opening, opened, badFirst, defaults}},
        {"card -1", "CARD=-1\n", {opening, opened, badFirst, defaults}},
        {"lower case", "card=1\n", {opening, opened, badFirst, defaults}},
        {"blank before the equals sign", "CARD =1\n", {opening, opened, badFirst, defaults}},
        {"beyond 32 bits", "CARD=4294967296\n", {opening, opened, badFirst, defaults}},
        {"a CR line first", "A = 1, 7, N, 0\n", {opening, opened, badFirst, defaults}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.content == nullptr) {
            Read(nullptr);
        } else {
            Read(std::string(c.content));
        }
        EXPECT_EQ(CapturedLog(), Lines(c.log));
        // A refused number must not stay behind: CARD=4 ends with card 0.
        EXPECT_EQ(area.cardNumber, 0);
        EXPECT_EQ(area.convertSiemens, dirt) << "not set on paths that end before the CONVERT line";
        ExpectDefaultLetters();
        ExpectOnlyDefined({'A', 'B', 'C'}, {1, 2, 3});
        // The case without a file needs the name to be free, so each case cleans up and the order
        // of the table does not matter.
        std::remove(fileName);
    }
}

// One failing CR line ends the reading; the defaults go on top of what the earlier lines stored.
TEST_F(InitFile, AFailingCrLineEndsTheReadingInTheDefaults) {
    // Six good lines whose effects must outlast the failure. X and Y use CR 10 and 11, which the
    // defaults do not touch, while A on CR 3 meets them twice: by its letter, which moves to CR 1,
    // and by its CR, which goes to C.
    const std::string header =
        "CARD=2\nSWAP=1\nCONVERT=1\nX = 10, 2, S, -5, 1\nY = 11, 7, P, 300\nA = 3, 2, S, 9, 1\n";
    struct Case {
        std::string lines;
        std::string logged;  // the examined line as logged
        std::string error;
    };
    const std::string at = "RARUR> ERROR in File RARUR01.INT in Line 7.";
    // A line needs at least five fields: D = 5, 7, N converts four, and the blank before the comma
    // in D = 5 , ends the scan after two. With enough fields, a bad CR, protocol or format gives
    // rc=5 and a swap flag of 2 gives rc=6. CR 4294967301 is 2 to the power 32 plus 5; it is
    // logged as 2147483647, whereas plain narrowing would have let it pass as CR 5.
    const Case cases[] = {
        {"D = 100, 7, N, 0\n", "D = 100, 7, N, 0\n", at + " (100) rc=5"},
        {"D = 0, 7, N, 0\n", "D = 0, 7, N, 0\n", at + " (0) rc=5"},
        {"D = 5, 1, N, 0\n", "D = 5, 1, N, 0\n", at + " (5) rc=5"},
        {"D = 5, 7, n, 0\n", "D = 5, 7, n, 0\n", at + " (5) rc=5"},
        {"D = 5, 7, N, 0, 2\n", "D = 5, 7, N, 0, 2\n", at + " (5) rc=6"},
        {"D = 4294967301, 7, N, 0\n", "D = 4294967301, 7, N, 0\n", at + " (2147483647) rc=5"},
        {"D = 5, 7, N\n", "D = 5, 7, N\n", at + "(arg cnt)"},
        {"D = 5 , 7, N, 0\n", "D = 5 , 7, N, 0\n", at + "(arg cnt)"},
        {"\nD = 5, 7, N, 0\n", "\n", at + "(arg cnt)"},
        {"\xFF = 5, 7, N, 0\n", "\xFF = 5, 7, N, 0\n", at + " (letter code 255 not allowed)"},
        {"D = 5, 7, N, 0\nE = 6, 7, N\nF = 7, 7, N, 0\n", "E = 6, 7, N\n",
         "RARUR> ERROR in File RARUR01.INT in Line 8.(arg cnt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Read(header + c.lines);
        const std::vector<LogLine> log = CapturedLog();
        // Keeps log.size() - 3 from wrapping. The last three entries are the echoed line, its
        // error and the message about the defaults.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(Texts(log, log.size() - 3), (std::vector<std::string>{"RARUR> " + c.logged, c.error,
                                                                       "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)"}));
        // Card and conversion flag come from the header and outlast the defaults, unlike swapAll.
        EXPECT_EQ(area.cardNumber, 2);
        EXPECT_EQ(area.convertSiemens, 1);
        ExpectLetter('X', 10, '2', 'S', -5, 1);
        ExpectLetter('Y', 11, '7', 'P', 300, 0);
        // A keeps its bias and CR 3 its swap flag: the defaults set only letter, CR, protocol
        // and format of A, B and C.
        ExpectDefaultLetters(9, 0, 0, 0, 0, 1);
        const bool dStored = c.lines.rfind("D = 5, 7, N, 0\nE", 0) == 0;
        if (dStored) ExpectLetter('D', 5, '7', 'N', 0, 0);
        // Where D was not stored, 'A' and 1 are given a second time, which a set ignores.
        ExpectOnlyDefined({'A', 'B', 'C', 'X', 'Y', dStored ? 'D' : 'A'}, {1, 2, 3, 10, 11, dStored ? 5 : 1});
        // Nothing past the letter tables: letterByCr and swapByCr follow them in the area.
        EXPECT_EQ(static_cast<uint8_t>(area.letterByCr[0]), undefinedEntry);
        EXPECT_EQ(area.swapByCr[0], 0);
        EXPECT_EQ(area.swapByCr[1], 0);
    }
}

TEST_F(InitFile, StoresEveryFieldOfACrLineUnderTheLettersUnsignedCode) {
    struct Case {
        const char* line;
        unsigned char letter;
        int cr;
        char protocol;
        char format;
        int bias;
        int swap;
    };
    // The bias is kept in 16 bits and wraps: 70000 - 65536 = 4464, and -32769 + 65536 = 32767. A
    // missing swap flag gives 0, text after the sixth field is ignored, as in "1 ok", and a small
    // a is a letter of its own. The codes 0xE9 and 0xFE are 233 and 254, which a signed char would
    // hold as -23 and -2.
    const Case cases[] = {
        {"A=1,7,N,0,0\n", 'A', 1, '7', 'N', 0, 0},
        {"A = 1,  7, N, 0, 0\n", 'A', 1, '7', 'N', 0, 0},
        {"B\t=\t99,\t2,\tS,\t-7,\t1\n", 'B', 99, '2', 'S', -7, 1},
        {"\xE9 = 7, 2, S, -3, 1\n", 0xE9, 7, '2', 'S', -3, 1},
        {"\xFE = 8, 7, P, 70000\n", 0xFE, 8, '7', 'P', 4464, 0},
        {"a = 9, 2, N, -32769\n", 'a', 9, '2', 'N', 32767, 0},
        {"G = 12, 7, N, 0, 1 ok\n", 'G', 12, '7', 'N', 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Read(std::string("CARD=0\nSWAP=0\nCONVERT=0\n") + c.line);
        EXPECT_EQ(CapturedLog().back(),
                  (LogLine{logLevelError, "RARUR> Init file RARUR01.INT read without errors (4 lines).\n"}));
        ExpectLetter(c.letter, c.cr, c.protocol, c.format, c.bias, c.swap);
        ExpectOnlyDefined({c.letter}, {c.cr});
        // A code of 128 or above used as a negative index would land in the reply buffer.
        for (uint8_t byte : area.reply.data) ASSERT_EQ(byte, dirt);
    }
}

TEST_F(InitFile, LaterLinesWinForTheirLetterAndTheirCr) {
    Read("CARD=0\nSWAP=0\nCONVERT=0\nA = 1, 7, N, 5, 1\nA = 2, 2, S, 6\nB = 2, 7, P, 7, 1\n");
    // A still points to CR 2 although CR 2 now belongs to B, so the two directions disagree and
    // ExpectLetter cannot be used for A.
    EXPECT_EQ(area.crByLetter['A'], 2);
    EXPECT_EQ(ByValue(area.biasByLetter['A']), 6);
    ExpectLetter('B', 2, '7', 'P', 7, 1);
    // CR 1 keeps what the first line gave it.
    EXPECT_EQ(area.letterByCr[1], 'A');
    EXPECT_EQ(area.protocolByCr[1], '7');
    EXPECT_EQ(area.swapByCr[1], 1);
}

// At most 29 characters are taken at a time; CR LF counts as one LF before counting.
TEST_F(InitFile, TakesLongLinesInPiecesOf29Characters) {
    const std::string header = "CARD=0\nSWAP=0\nCONVERT=0\n";
    const std::string line28 = "A = 1, 7, N, 0, 0           ";  // 28 characters
    const std::string line29 = line28 + " ";
    const std::string defaults = "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)";
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> log;  // from the first CR line on
    };
    const Case cases[] = {
        {"28 characters and LF: one line", line28 + "\nB = 2, 7, N, 0\n",
         {"RARUR> " + line28 + "\n", "RARUR> B = 2, 7, N, 0\n",
          "RARUR> Init file RARUR01.INT read without errors (5 lines).\n"}},
        {"28 characters and CR LF: one line", line28 + "\r\nB = 2, 7, N, 0\r\n",
         {"RARUR> " + line28 + "\n", "RARUR> B = 2, 7, N, 0\n",
          "RARUR> Init file RARUR01.INT read without errors (5 lines).\n"}},
        {"29 characters at the end: an empty last line after it", line29 + "\n",
         {"RARUR> " + line29, "RARUR> \n", "RARUR> Init file RARUR01.INT read without errors (5 lines).\n"}},
        {"29 characters before another line: the empty line fails", line29 + "\nB = 2, 7, N, 0\n",
         {"RARUR> " + line29, "RARUR> \n", "RARUR> ERROR in File RARUR01.INT in Line 5.(arg cnt)", defaults}},
        {"40 characters: the rest is the next line", line29 + "xyz 1, 2, 3\n",
         {"RARUR> " + line29, "RARUR> xyz 1, 2, 3\n", "RARUR> ERROR in File RARUR01.INT in Line 5.(arg cnt)",
          defaults}},
        {"an empty line at the end", "A = 1, 7, N, 0\n\n",
         {"RARUR> A = 1, 7, N, 0\n", "RARUR> \n", "RARUR> Init file RARUR01.INT read without errors (5 lines).\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read(header + c.body);
        // Skips six messages: two for opening the file, one each for CARD and SWAP, and two for
        // CONVERT.
        EXPECT_EQ(Texts(CapturedLog(), 6), c.log);
    }
}

// The file's bytes as they are, on every platform: CR LF becomes LF once, in the reader, a
// Ctrl-Z ends the file and a byte-order mark at the start is skipped (the Windows DLL's tests
// read the same files).
TEST_F(InitFile, ReadsTheFilesBytesAlikeOnEveryPlatform) {
    for (const InitFileByteCase& c : InitFileByteCases(fileName)) {
        SCOPED_TRACE(c.what);
        Read(c.content);
        EXPECT_EQ(Texts(CapturedLog(), 0), c.log);
        EXPECT_EQ(area.cardNumber, c.card);
        // Collected while the letters are checked, so that ExpectOnlyDefined can then rule out all
        // others.
        std::set<int> letters;
        std::set<int> crs;
        for (const InitFileLetter& l : c.letters) {
            ExpectLetter(static_cast<unsigned char>(l.letter), l.cr, l.protocol, l.format, 0, 0);
            letters.insert(static_cast<unsigned char>(l.letter));
            crs.insert(l.cr);
        }
        ExpectOnlyDefined(letters, crs);
    }
}

// A file longer than the reader's block (4096 bytes) reads the same wherever the block's end
// falls: inside a line, between a CR and its LF, or just after a line end (one more trailing
// space on each of the first `pad` lines moves it by a byte).
TEST_F(InitFile, ReadsAFileLongerThanABlockAlikeWhereverItsEndFalls) {
    auto lineText = [](int n, int pad, const char* end) {
        return std::string(1, static_cast<char>('A' + n % 26)) + " = " + std::to_string(n % 99 + 1) + ", 7, N, " +
               std::to_string(10000000 + n) + std::string(n - 2 < pad ? 1 : 0, ' ') + end;
    };
    // An unpadded line with CR LF is at most 24 bytes long, so shifts from 0 to 24 bring the
    // block's end to every place in a line.
    for (int pad = 0; pad <= 24; ++pad) {
        SCOPED_TRACE(pad);
        std::string lf = "CARD=0\n";
        std::string crlf = "CARD=0\r\n";
        for (int n = 2; n <= 191; ++n) {
            lf += lineText(n, pad, "\n");
            crlf += lineText(n, pad, "\r\n");
        }
        ASSERT_GT(crlf.size(), 4096u + 24u);
        Read(lf);
        const std::vector<LogLine> lfLog = CapturedLog();
        // A copy, because the next Read overwrites the area. Both readings start from the same
        // dirt, so the bytes can be compared as a whole, including those the reader leaves alone.
        const InstanceArea lfArea = area;
        Read(crlf);
        EXPECT_EQ(CapturedLog(), lfLog);
        EXPECT_EQ(std::memcmp(&area, &lfArea, sizeof area), 0);
        EXPECT_EQ(lfLog.back().text, "RARUR> Init file RARUR01.INT read without errors (191 lines).\n");
        // The last line of each letter wins: 'J' last came on line 191, with its bias.
        EXPECT_EQ(ByValue(area.biasByLetter['J']), static_cast<int16_t>(static_cast<uint16_t>(10000191)));
    }
}

// A FIFO would hold the start for ever waiting for a writer; like a directory it is no file.
TEST_F(InitFile, ANameThatIsNoRegularFileCountsAsAMissingFile) {
    for (const char* what : {"fifo", "directory"}) {
        SCOPED_TRACE(what);
        // Asserted because a failed creation would leave the name free, and the round would then
        // pass as an ordinary missing file.
        ASSERT_EQ(std::string(what) == "fifo" ? mkfifo(fileName, 0600) : mkdir(fileName, 0700), 0);
        Read(nullptr);
        EXPECT_EQ(CapturedLog(), Lines({"RARUR> Opening init file RARUR01.INT", "RARUR> File RARUR01.INT not found.",
                                        "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)"}));
        ExpectDefaultLetters();
        // Takes away the FIFO as well as the empty directory; the second round could not create
        // its directory while the name was in use.
        std::remove(fileName);
    }
}

TEST_F(InitFile, StopsAfterLine201WithoutDefaults) {
    std::string content = "CARD=0\n";
    auto lineText = [](int n) {
        return std::string(1, static_cast<char>('A' + n % 26)) + " = " + std::to_string(n % 99 + 1) + ", 7, N, " +
               std::to_string(n) + "\n";
    };
    // Offers 251 lines, fifty more than are read, so a reader that ran on would show in both the
    // log and the biases.
    for (int n = 2; n <= 251; ++n) content += lineText(n);
    Read(content);
    const std::vector<LogLine> log = CapturedLog();
    // Two for opening, one for CARD, one for the missing SWAP, three for the missing CONVERT, 200
    // echoed lines from 2 to 201 and two at the end, 209 in all.
    ASSERT_EQ(log.size(), 2u + 1u + 1u + 3u + 200u + 2u);
    EXPECT_EQ(Texts(log, log.size() - 3),
              (std::vector<std::string>{"RARUR> " + lineText(201), "RARUR> Init file holds too many lines",
                                        "RARUR> Init file RARUR01.INT read without errors (201 lines).\n"}));
    // Line 201 ('T') is stored, line 202 ('U') is not: U keeps the bias of line 176.
    EXPECT_EQ(area.crByLetter['T'], 201 % 99 + 1);
    EXPECT_EQ(ByValue(area.biasByLetter['T']), 201);
    EXPECT_EQ(ByValue(area.biasByLetter['U']), 176);
    // The value for a missing SWAP line; the defaults would have cleared it.
    EXPECT_EQ(area.swapAll, 1);
}

TEST(InitFileChars, ProtocolAndFormatCharactersAreExact) {
    std::string protocols, formats;
    // Counted in an int, as an 8-bit char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        if (IsProtocolChar(static_cast<char>(c))) protocols += static_cast<char>(c);
        if (IsFormatChar(static_cast<char>(c))) formats += static_cast<char>(c);
    }
    // The strings are gathered in code order, and a wrongly accepted NUL would lengthen them and
    // fail too.
    EXPECT_EQ(protocols, "27");
    EXPECT_EQ(formats, "NPS");
}
}
