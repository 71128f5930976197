// Decoding the driver's messages of a failed call. The driver logs a fault as several lines
// (the fault code, then its details, then the request); a read logs that once per attempt,
// each followed by a retry notice, so only the last attempt is decoded and the attempts counted.
#include "host/zemhost/driver/failure_reason.h"
#include <cstdio>
#include <cstring>

namespace {
// Matched as a prefix, so whatever follows it in the line does not matter. ExplainFailure counts
// the attempts by this line and also cuts the log at it, so it has to agree with the driver's text
// letter for letter.
constexpr char retryNotice[] = "RarUR> Fail to send req retry ";
bool showDriverLines = false;
// Set by StartInstance once a cold start has succeeded, and kept after the instance ends. While it
// is empty, DescribeAddressRule names the file by a general pattern instead.
std::string initFileName;   // the instance's file, named in the reasons that concern it

// Empty words mean that no line was recognised; ExplainFailure then falls back to the driver's own
// text.
struct Decoded {
    std::string words;
    std::string rawLine;   // the driver's line the words come from
};

Decoded DecodeAttempt(const std::vector<std::string>& lines, int cr, int32_t timeoutMs);
bool DecodeParseRule(const std::string& line, Decoded& decoded);
std::string DescribeAddressRule(const std::string& line);
bool StartsWith(const std::string& line, const char* prefix);
const std::string* FindLine(const std::vector<std::string>& lines, const char* prefix);
int ScanNumberAfter(const std::string& line, const char* marker, int fallback);
std::string CrText(int cr);
}  // namespace

void ShowDriverLines(bool show) { showDriverLines = show; }

bool AreDriverLinesShown() { return showDriverLines; }

void NameInitFileForReasons(const std::string& name) { initFileName = name; }

// Turns the log lines of one call into a single reason: the last attempt is cut out and decoded,
// and where nothing in it is recognised its last line is quoted as it stands. The result matters
// only when nothing was logged at all: 1 then reads as refused, another value as failed. The CR
// and the timeout only fill in the wording.
std::string ExplainFailure(const std::vector<std::string>& lines, int32_t result, int cr, int32_t timeoutMs) {
    // Every failed attempt ends with a notice: the last attempt is what stands before the last one.
    size_t attempts = 0;
    for (const std::string& line : lines) attempts += StartsWith(line, retryNotice) ? 1 : 0;
    size_t end = lines.size();
    // The closing notice has to go before the search for begin. With fault A, notice, fault B,
    // notice the count is 2, end drops from 4 to 3 and begin becomes 2, which leaves fault B. With
    // end still at 4, begin would become 4 and the attempt would be empty.
    if (end > 0 && StartsWith(lines[end - 1], retryNotice)) --end;
    size_t begin = 0;
    for (size_t i = 0; i < end; ++i)
        if (StartsWith(lines[i], retryNotice)) begin = i + 1;
    std::vector<std::string> attempt(lines.begin() + static_cast<long>(begin), lines.begin() + static_cast<long>(end));
    Decoded decoded = DecodeAttempt(attempt, cr, timeoutMs);
    if (decoded.words.empty()) {
        if (!attempt.empty() || !lines.empty()) {
            // The attempt can be empty although lines were logged, for example when the log holds
            // nothing but notices; the last of them is shown then.
            decoded.words = attempt.empty() ? lines.back() : attempt.back();
        } else if (result == 1) {
            decoded.words = "refused by the driver, without a message";
        } else {
            decoded.words = "failed in the driver, without a message";
        }
        decoded.rawLine.clear();
    }
    std::string text = decoded.words;
    if (attempts > 0) text += " (" + std::to_string(attempts) + " attempts)";
    // rawLine is empty when the words already are the driver's own line, so that line is not
    // printed twice.
    if (showDriverLines && !decoded.rawLine.empty()) text += " [driver: " + decoded.rawLine + "]";
    return text;
}

// The reader logs each CR line ("RARUR> " and the line) before it judges it, so the line in
// error is the one logged just before its message.
std::string ExplainInitFileError(const std::vector<std::string>& lines) {
    // The first line that matches a known message decides the answer. An empty string at the end
    // tells the caller that none did.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The width in each %63s below leaves one byte of this buffer for the terminating zero;
        // the two have to change together.
        char file[64] = "";
        int number = 0, cr = 0, fields = 0;
        std::string text;
        // 7 is the length of "RARUR> ", which leaves the text of the file's line. The first log
        // line has no predecessor, and then, as with a blank CR line, the quote reads "an empty
        // line".
        if (i > 0 && StartsWith(lines[i - 1], "RARUR> ")) {
            text = lines[i - 1].substr(7);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        }
        std::string quoted = text.empty() ? "an empty line" : "\"" + text + "\"";
        const char* form = "LETTER = CR, PROTOCOL, FORMAT, BIAS[, SWAP]";
        // The rc value is not put into words, but it has to be scanned: only a count of 4 tells
        // this message from the shorter one tested next.
        if (std::sscanf(line.c_str(), "RARUR> ERROR in File %63s in Line %d. (%d) rc=%d", file, &number, &cr, &fields) == 4)
            return "line " + std::to_string(number) + " of " + file + ", " + quoted + ": the CR must be 1 to 99, the " +
                   "protocol 7 (FMS) or 2 (FDL), the format N, P or S and the swap 0 or 1";
        // Has to come after the test above. sscanf does not report a mismatch behind its last
        // conversion, so a line with "(5) rc=1" after the line number would also give 2 here and
        // be explained as having too few fields.
        if (std::sscanf(line.c_str(), "RARUR> ERROR in File %63s in Line %d.(arg cnt)", file, &number) == 2)
            return "line " + std::to_string(number) + " of " + file + ", " + quoted + ", is not a CR line " + form +
                   ": fewer than five fields (each comma right after its field; an empty line only at the end)";
        if (line == "RARUR> ERROR in Line 1.") return "line 1 must be CARD=0 to CARD=3";
        if (std::sscanf(line.c_str(), "RARUR> ERROR: Size of %63s exeeds", file) == 1)
            return std::string(file) + " is empty or larger than the driver reads";
        if (std::sscanf(line.c_str(), "RARUR> File %63s not found.", file) == 1) {
            std::string name = file;
            // %63s reads up to the next blank and so also takes a period written directly after
            // the name.
            if (!name.empty() && name.back() == '.') name.pop_back();
            return name + " not found in the working directory";
        }
    }
    return "";
}

// Error classes and codes of a negative acknowledgement from the remote station, as FMS
// numbers them.
std::string DescribeRemoteError(int errClass, int errCode) {
    // The empty first entry lets errClass serve as the index itself. The range test further down
    // keeps values outside 1 to 8 away from the table.
    static const char* const classes[] = {"", "VFD state", "application reference", "definition", "resource",
                                          "service", "access", "object dictionary", "other"};
    std::string code;
    // Class and code are joined into one key: class 6 with code 4 gives 604, the invalid address.
    // DecodeAttempt passes -1 for both when the detail line is absent, which gives -101 and ends
    // in the default.
    switch (errClass * 100 + errCode) {
    case 201: code = "the application cannot be reached"; break;
    case 301: code = "object does not exist on the station"; break;
    case 302: code = "the object's attributes are inconsistent"; break;
    case 303: code = "the name exists already"; break;
    case 401: code = "the station has no memory left for it"; break;
    case 501: code = "the object's state does not allow the service"; break;
    case 502: code = "the message is too long for the station"; break;
    case 503: code = "the object's constraints forbid the service"; break;
    case 504: code = "the service's parameters are inconsistent"; break;
    case 505: code = "illegal parameter"; break;
    case 601: code = "the object is invalidated"; break;
    case 602: code = "hardware fault at the station"; break;
    case 603: code = "access denied: the object may not be read or written so"; break;
    case 604: code = "invalid address: the subindex or count lies outside the object"; break;
    case 605: code = "the value does not fit the object (length or attributes)"; break;
    case 606: code = "the object does not support this access"; break;
    case 607: code = "the object does not exist"; break;
    case 608: code = "type conflict: the object has another data type than the gate"; break;
    case 609: code = "the station does not support access by name"; break;
    case 610: code = "the station does not support access to single elements"; break;
    case 701: code = "name too long for the object dictionary"; break;
    case 702: code = "the object dictionary is full"; break;
    case 703: code = "the object dictionary is write-protected"; break;
    default: break;
    }
    if (code.empty()) {
        const char* name = errClass >= 1 && errClass <= 8 ? classes[errClass] : "unknown";
        // A pair without words of its own still names its class: class 6 with code 0 reads "error
        // of class access, other". For -1 and -1 the class is "unknown".
        code = std::string("error of class ") + name + (errCode == 0 ? ", other" : "");
    }
    return "the station refused: " + code + " (ErrClass " + std::to_string(errClass) + ", ErrCode " +
           std::to_string(errCode) + ")";
}

// DecodeAttempt passes -1 when no ErrCode could be read from the attempt, and the text then names
// no code.
std::string DescribeConnectionError(int errCode) {
    switch (errCode) {
    case 1: return "no connection is configured on the card for this CR (ALI_CNT_ERROR, ErrCode 1)";
    case 2:
        return "connection not established: the station does not answer (cable, bus address, station off) "
               "(ALI_CNT_ERROR, ErrCode 2)";
    case -1: return "connection not established (ALI_CNT_ERROR)";
    default: return "connection not established (ALI_CNT_ERROR, ErrCode " + std::to_string(errCode) + ")";
    }
}

namespace {
// Walks the lines in the order logged and returns at the first one it recognises, so a fault line
// wins over whatever follows it. The details of that fault stand on lines of their own and are
// fetched with FindLine from the whole attempt. The rules about gate addresses are tried last on
// each line.
Decoded DecodeAttempt(const std::vector<std::string>& lines, int cr, int32_t timeoutMs) {
    Decoded d;
    // A negative timeout: not known (the monitor's view of another process).
    std::string waited = timeoutMs < 0 ? "" : " (" + std::to_string(timeoutMs > 0 ? timeoutMs : 1000) + " ms)";
    for (const std::string& line : lines) {
        // Set before the tests, so that each return below already carries the line its words come
        // from.
        d.rawLine = line;
        // Has to stand before the next test, whose shorter prefix also fits this line; in the
        // other order the timeout would be reported as a bare return code.
        if (StartsWith(line, "RARUR> DevGetMsg failed in send request rc=-18")) {
            // The wait is shown as given, so 250 reads "(250 ms)", while 0, which asks for the
            // driver's default, reads "(1000 ms)". A negative timeout leaves the figure out.
            d.words = "station not reachable: no reply within the mailbox timeout" + waited +
                      "; the driver aborted the connection" + CrText(cr);
            return d;
        }
        if (StartsWith(line, "RARUR> DevGetMsg failed in send request rc=")) {
            d.words = "the card's reply could not be taken (DevGetMessage rc=" +
                      std::to_string(ScanNumberAfter(line, "rc=", 0)) + ")";
            return d;
        }
        if (StartsWith(line, "RARUR> DevPutMsg in send request failed rc = ")) {
            int rc = ScanNumberAfter(line, "rc = ", 0);
            d.words = "the card did not take the request (DevPutMessage rc=" + std::to_string(rc) +
                      (rc == -17 ? ", its mailbox is full" : "") + ")";
            return d;
        }
        if (line.find("(ALI_CNT_INITIALIZING)") != std::string::npos) {
            d.words = "the card is still setting the connection up (ALI_CNT_INITIALIZING); try again shortly";
            return d;
        }
        if (line.find("(ALI_F_VFD_WRONG_STATE)") != std::string::npos) {
            d.words = "the card has not joined the PROFIBUS token ring (no bus, or wrong bus parameters) "
                      "(ALI_F_VFD_WRONG_STATE)";
            return d;
        }
        if (line.find("(ALI_CNT_ABORT)") != std::string::npos) {
            // Both numbers are read from this one line. The markers have to keep the spelling of
            // the log, "ResonCode" included, or ScanNumberAfter finds nothing and returns its
            // fallback 0. Without the line the abort is reported with no numbers.
            const std::string* ids = FindLine(lines, "RARUR>    AbortIdentifier = ");
            d.words = "the connection was aborted" + CrText(cr) + " (ALI_CNT_ABORT";
            if (ids != nullptr)
                d.words += ", AbortIdentifier " + std::to_string(ScanNumberAfter(*ids, "AbortIdentifier = ", 0)) +
                           ", ReasonCode " + std::to_string(ScanNumberAfter(*ids, "ResonCode = ", 0));
            d.words += "); a warm start sets it up again";
            return d;
        }
        if (line.find("(ALI_CNT_ERROR)") != std::string::npos) {
            const std::string* code = FindLine(lines, "RARUR>    ErrCode = ");
            // -1 results both when there is no ErrCode line and when no number can be read from
            // it; DescribeConnectionError words the two alike.
            d.words = DescribeConnectionError(code ? ScanNumberAfter(*code, "ErrCode = ", -1) : -1);
            return d;
        }
        if (line.find("(ALI_REMOTE_ERROR)") != std::string::npos) {
            const std::string* detail = FindLine(lines, "RARUR>     ErrClass = ");
            int errClass = detail ? ScanNumberAfter(*detail, "ErrClass = ", -1) : -1;
            int errCode = detail ? ScanNumberAfter(*detail, "ErrCode = ", -1) : -1;
            d.words = DescribeRemoteError(errClass, errCode);
            return d;
        }
        if (StartsWith(line, "RARUR> Error in send request msg.f=")) {
            d.words = "the card answered with fault code " + std::to_string(ScanNumberAfter(line, "msg.f=", 0));
            return d;
        }
        if (StartsWith(line, "RARUR>Reply ID from CIF does not match request ID") ||
            StartsWith(line, "RARUR> Reply ID from CIF <> request ID")) {
            d.words = "a reply to another request came (its number differs); the driver aborted the connection" + CrText(cr);
            return d;
        }
        if (StartsWith(line, "RARUR> DevGetTaskState failed in AutoCheckCommState rc = ")) {
            d.words = "the card's connection states cannot be read (DevGetTaskState rc=" +
                      std::to_string(ScanNumberAfter(line, "rc = ", 0)) + ")";
            return d;
        }
        if (StartsWith(line, "RARUR> Auto Check in Warm Start found the CR")) {
            // The CR named in the line is preferred; the CR of the call is used only when no
            // number can be read there.
            int down = ScanNumberAfter(line, "the CR", cr);
            d.words = "the auto-check found CR " + std::to_string(down) +
                      " down, so the driver sent no abort (with the auto-check gate set up, a warm start needs the "
                      "connection up)";
            return d;
        }
        if (DecodeParseRule(line, d)) return d;
    }
    // A fresh record rather than d, whose rawLine still holds the last line looked at although
    // nothing was decoded from it.
    return Decoded{};
}

// The gate rules the driver names only by a number or a short word.
bool DecodeParseRule(const std::string& line, Decoded& d) {
    // For messages whose beginning alone decides the words; those with a value to carry over are
    // left to DescribeAddressRule.
    struct Rule {
        const char* prefix;
        const char* words;
    };
    static const Rule rules[] = {
        {"RARUR> BlockParse() Philips error 1",
         "Philips rule: an 8-bit word block has 128 elements at subindex 01 or 7F"},
        {"RARUR> BlockParse() Philips error 2",
         "Philips rule: a 16-bit word block has 64 elements at subindex 00 or 3F"},
        {"RARUR> BlockParse() Philips error 3",
         "Philips rule: a 32-bit word block has 32 elements at subindex 00 or 3F"},
        {"RARUR> BlockParse() Philips error 4",
         "Philips rule: a word block is of 8, 16 or 32-bit integers (not bool, float or string)"},
        {"RARUR> BlockParse() blocksize must be 8 for 8 bit Philips dig gt",
         "Philips rule: a bit block of an 8-bit type has 8 elements"},
        {"RARUR> BlockParse() blocksize must be 16 for 16 bit Philips dig gt",
         "Philips rule: a bit block of a 16-bit type has 16 elements"},
        {"RARUR> BlockParse() fail sub index must be 00",
         "a block starts at subindex 00 (the whole object from its first element)"},
        {"RARUR> Parse() bit number out of range for gate type",
         "bit number too high for the type: 8-bit types take bits 0 to 7, 16-bit types 0 to F"},
        {"RARUR> Parse() spec dig gt not allowed for gt type",
         "no bit number on this type: only 8- and 16-bit integers and bool take one (32-bit, float and string do not)"},
        {"RARUR> Parse() illegal bit number gate",
         "the bit number (the eighth character) is one hexadecimal digit 0 to F"},
        {"RARUR> Bit BW wrong Block size",
         "a bit block of a 16-bit type is written as a multiple of 16 values"},
    };
    // The first matching prefix wins, so an entry whose text begins with that of another entry has
    // to stand before it.
    for (const Rule& rule : rules) {
        if (!StartsWith(line, rule.prefix)) continue;
        d.words = rule.words;
        d.rawLine = line;
        return true;
    }
    d.words = DescribeAddressRule(line);
    if (d.words.empty()) return false;
    d.rawLine = line;
    return true;
}

// The address rules whose lines carry a letter, a number or a type.
std::string DescribeAddressRule(const std::string& line) {
    std::string file = initFileName.empty() ? "the instance's RARURnn.INT" : initFileName;
    int number = 0;
    char letter = 0;
    // A result of 1 proves only the text in front of %c and one character; what follows the last
    // conversion is not verified. In this and the scans below, the part before the value must
    // therefore be enough to identify the message.
    if (std::sscanf(line.c_str(), "RARUR> Parse() COMM REF '%c' not defined in .int file", &letter) == 1)
        return std::string("the letter ") + letter + " names no CR: " + file + " does not define it";
    if (std::sscanf(line.c_str(), "RARUR> Parse() illegal memory type %c (", &letter) == 1)
        return std::string("the second character, '") + letter +
               "', is no data type: 1 to 8, S for a string or O for an object name";
    if (std::sscanf(line.c_str(), "RARUR> Parse() FDL subindex %d not in range", &number) == 1)
        return "subindex " + std::to_string(number) + " lies outside 0 to 255 (hex 00 to FF)";
    // Two wordings of the driver for the same range. If the first scan fails at "FMS", number is
    // still unset by it and the second scan fills it.
    if (std::sscanf(line.c_str(), "RARUR> Parse() FMS subindex %d not in range", &number) == 1 ||
        std::sscanf(line.c_str(), "RARUR> Parse() subindex %d not in range", &number) == 1)
        return "subindex " + std::to_string(number) + " lies outside 0 to 241 (hex 00 to F1), which FMS takes";
    if (std::sscanf(line.c_str(), "RARUR> Parse() index %d is not in range", &number) == 1)
        return "index " + std::to_string(number) + " lies outside 0 to 255";
    if (std::sscanf(line.c_str(), "RARUR> Parse() ill memtype %d", &number) == 1)
        return "the station describes the object with data type " + std::to_string(number) +
               ", which the driver does not take";
    if (std::sscanf(line.c_str(), "RARUR> BlockParse() FDL blocksize overflow (%d)", &number) == 1)
        return "an FDL block of " + std::to_string(number) + " bytes is more than one request carries";
    if (std::sscanf(line.c_str(), "RARUR> BlockParse() fail, total size exceeds %d", &number) == 1)
        return "a block holds at most " + std::to_string(number) + " bytes (one card message), this one more";
    // Pairs the driver's word for a type with the suffix of a gate: a line ending in "SIGNED
    // 16-BIT" gives ":int16".
    static const char* const typeNames[][2] = {
        {"DIGITAL", "bool"}, {"FLOAT", "float"}, {"SIGNED 16-BIT", "int16"}, {"SIGNED 32-BIT", "int32"},
        {"STRING", "string"}, {"UNSIGNED 16-BIT", "uint16"}, {"UNSIGNED 32-BIT", "uint32"}};
    // Compares the whole line, not a prefix, so a line with anything behind the type name is not
    // matched.
    for (const auto& type : typeNames)
        if (line == std::string("RARUR> SingleParse() gt type should be ") + type[0])
            return std::string("the object's data type asks for a gate of type ") + type[1] + " (:" + type[1] + ")";
    static const char* const fixed[][2] = {
        {"RARUR> Parse() wrong len gt addr str for str gates",
         "a string gate's address has 9 characters: letter, S, index (3 digits), subindex 00, length (2 digits)"},
        {"RARUR> Parse() illegal length gt addr str",
         "the address has the wrong length: letter, type digit, index (3 digits), subindex (2 hex digits), "
         "and a bit number (1 hex digit) or none"},
        {"RARUR> Parse() no BIAS allowed for CR",
         "an object-name gate needs a letter whose bias is 0 in the initialization file"},
        {"RARUR> Parse() illegal subindex", "the subindex is not a hexadecimal number"},
        {"RARUR> Parse() illegal index number", "the index (characters 3 to 5) is not a decimal number"},
        {"RARUR> Parse() str gates must have subindex 0", "a string gate has subindex 00"},
        {"RARUR> Parse() illegal str gate len", "the string length (the last two characters) is not a decimal number"},
        {"RARUR> Parse() str gate len must be <= 80 chars", "a string gate holds at most 80 characters"},
        {"RARUR> Parse() subindex of single object should be 0",
         "the station's object is a simple variable, read at subindex 00"},
        {"RARUR> Parse() object name gate longer than", "the object name is too long (at most 31 characters)"},
        {"RARUR> Parse() object name too long for the lookup", "the object name is too long for a name lookup"},
        {"RARUR> Parse() ERROR, CIFDEV init failed",
         "the board could not be brought up, so the name could not be looked up"},
        {"RARUR> gates def. by object name will not be parsed",
         "the board could not be brought up, so no object name can be looked up until the instance starts anew"},
        {"RARUR> SingleParse() ILLEGAL GATE TYPE", "the driver takes no gate of this host type"},
        {"RARUR> SingleParse() Control gate", "no such control gate: $NNcommstate (NN a CR) or $AUTOCHECKCOMMSTATE"},
        {"RARUR> SingleParse() illegal CommState address", "a comm-state gate is $NNcommstate, NN the CR in two digits"},
        {"RARUR> BlockParse() STR gt not allowed as block", "a string gate cannot be a block"},
        {"RARUR> BlockParse() control gt not allowed as block", "a control gate cannot be a block"},
    };
    // Reached only when no message with a value matched. As in DecodeParseRule, the first fitting
    // prefix decides.
    for (const auto& rule : fixed)
        if (StartsWith(line, rule[0])) return rule[1];
    // Empty means that the line states no known rule; DecodeParseRule turns this into false.
    return "";
}

// A line shorter than the prefix simply compares unequal, so an empty line needs no check of its
// own.
bool StartsWith(const std::string& line, const char* prefix) { return line.compare(0, std::strlen(prefix), prefix) == 0; }

// Returns the first match as a pointer into lines, which is valid only while that vector exists
// unchanged, or null when there is none.
const std::string* FindLine(const std::vector<std::string>& lines, const char* prefix) {
    for (const std::string& line : lines)
        if (StartsWith(line, prefix)) return &line;
    return nullptr;
}

// Reads the number behind the first occurrence of the marker. %d skips blanks and takes a sign, so
// "rc=-18" with the marker "rc=" gives -18. The fallback comes back both when the marker is absent
// and when no number follows it. The blanks inside a marker count: "rc = " is not found in a line
// that has "rc=".
int ScanNumberAfter(const std::string& line, const char* marker, int fallback) {
    size_t at = line.find(marker);
    if (at == std::string::npos) return fallback;
    int value = fallback;
    return std::sscanf(line.c_str() + at + std::strlen(marker), "%d", &value) == 1 ? value : fallback;
}

// Begins with a blank so that it can be appended directly to a phrase: 5 gives " of CR 5". Outside
// 0 to 254 it is empty, and the sentence reads on without a CR.
std::string CrText(int cr) { return cr >= 0 && cr < 255 ? " of CR " + std::to_string(cr) : ""; }
}  // namespace
