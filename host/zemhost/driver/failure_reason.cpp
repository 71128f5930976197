// Decoding the driver's messages of a failed call. The driver logs a fault as several lines
// (the fault code, then its details, then the request); a read logs that once per attempt,
// each followed by a retry notice, so only the last attempt is decoded and the attempts counted.
#include "host/zemhost/driver/failure_reason.h"
#include <cstdio>
#include <cstring>

namespace {
constexpr char retryNotice[] = "RarUR> Fail to send req retry ";
bool showDriverLines = false;

struct Decoded {
    std::string words;
    std::string rawLine;   // the driver's line the words come from
};

Decoded DecodeAttempt(const std::vector<std::string>& lines, int cr, int32_t timeoutMs);
bool DecodeParseRule(const std::string& line, Decoded& decoded);
bool StartsWith(const std::string& line, const char* prefix);
const std::string* FindLine(const std::vector<std::string>& lines, const char* prefix);
int ScanNumberAfter(const std::string& line, const char* marker, int fallback);
std::string CrText(int cr);
}  // namespace

void ShowDriverLines(bool show) { showDriverLines = show; }

std::string ExplainFailure(const std::vector<std::string>& lines, int32_t result, int cr, int32_t timeoutMs) {
    // Every failed attempt ends with a notice: the last attempt is what stands before the last one.
    size_t attempts = 0;
    for (const std::string& line : lines) attempts += StartsWith(line, retryNotice) ? 1 : 0;
    size_t end = lines.size();
    if (end > 0 && StartsWith(lines[end - 1], retryNotice)) --end;
    size_t begin = 0;
    for (size_t i = 0; i < end; ++i)
        if (StartsWith(lines[i], retryNotice)) begin = i + 1;
    std::vector<std::string> attempt(lines.begin() + static_cast<long>(begin), lines.begin() + static_cast<long>(end));
    Decoded decoded = DecodeAttempt(attempt, cr, timeoutMs);
    if (decoded.words.empty()) {
        if (!attempt.empty() || !lines.empty()) {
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
    if (showDriverLines && !decoded.rawLine.empty()) text += " [driver: " + decoded.rawLine + "]";
    return text;
}

// Error classes and codes of a negative acknowledgement from the remote station, as FMS
// numbers them.
std::string DescribeRemoteError(int errClass, int errCode) {
    static const char* const classes[] = {"", "VFD state", "application reference", "definition", "resource",
                                          "service", "access", "object dictionary", "other"};
    std::string code;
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
        code = std::string("error of class ") + name + (errCode == 0 ? ", other" : "");
    }
    return "the station refused: " + code + " (ErrClass " + std::to_string(errClass) + ", ErrCode " +
           std::to_string(errCode) + ")";
}

std::string DescribeConnectionError(int errCode) {
    switch (errCode) {
    case 1: return "no connection is configured on the card for this CR (ALI_CNT_ERROR, ErrCode 1)";
    case 2:
        return "connection not established: the station does not answer (cable, bus address, station off) "
               "(ALI_CNT_ERROR, ErrCode 2)";
    default: return "connection not established (ALI_CNT_ERROR, ErrCode " + std::to_string(errCode) + ")";
    }
}

namespace {
Decoded DecodeAttempt(const std::vector<std::string>& lines, int cr, int32_t timeoutMs) {
    Decoded d;
    int32_t waited = timeoutMs > 0 ? timeoutMs : 1000;
    for (const std::string& line : lines) {
        d.rawLine = line;
        if (StartsWith(line, "RARUR> DevGetMsg failed in send request rc=-18")) {
            d.words = "station not reachable: no reply within the mailbox timeout (" + std::to_string(waited) +
                      " ms); the driver aborted the connection" + CrText(cr);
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
            int down = ScanNumberAfter(line, "the CR", cr);
            d.words = "the auto-check found CR " + std::to_string(down) +
                      " down, so the driver sent no abort (with the auto-check gate set up, a warm start needs the "
                      "connection up)";
            return d;
        }
        if (DecodeParseRule(line, d)) return d;
    }
    return Decoded{};
}

// The gate rules the driver names only by a number or a short word.
bool DecodeParseRule(const std::string& line, Decoded& d) {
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
    for (const Rule& rule : rules) {
        if (!StartsWith(line, rule.prefix)) continue;
        d.words = rule.words;
        d.rawLine = line;
        return true;
    }
    return false;
}

bool StartsWith(const std::string& line, const char* prefix) { return line.compare(0, std::strlen(prefix), prefix) == 0; }

const std::string* FindLine(const std::vector<std::string>& lines, const char* prefix) {
    for (const std::string& line : lines)
        if (StartsWith(line, prefix)) return &line;
    return nullptr;
}

int ScanNumberAfter(const std::string& line, const char* marker, int fallback) {
    size_t at = line.find(marker);
    if (at == std::string::npos) return fallback;
    int value = fallback;
    return std::sscanf(line.c_str() + at + std::strlen(marker), "%d", &value) == 1 ? value : fallback;
}

std::string CrText(int cr) { return cr >= 0 && cr < 255 ? " of CR " + std::to_string(cr) : ""; }
}  // namespace
