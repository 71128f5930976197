// zemhost info: what DriverInfo reports, without starting an instance; zemhost --version.
#include <cstdio>
#include "host/zemhost/commands/banner.h"
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/platform/driver_library.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"

#ifndef ZEMHOST_VERSION
#define ZEMHOST_VERSION "unknown"
#endif

namespace {
bool HoldsVersion(const std::string& line);
}

int RunInfo(const HostOptions& options, const ListOptions& list) {
    OutputTarget output;
    DriverSession session;
    int status = exitDone;
    if (!OpenOutputAndHost(options, list.output, output, session, false, status)) return status;
    DriverInfoRecord info{};
    CallOutcome outcome = QueryDriverInfo(session, info);
    if (outcome.result != 0) {
        Complain("DriverInfo failed" + (outcome.lastLine.empty() ? "" : ": " + outcome.lastLine));
        CloseHost(session);
        CloseOutput(output);
        return ChooseExitStatus(outcome.result);
    }
    UseUtf8Console();
    FILE* out = output.file;
    std::string shortName = info.shortName ? info.shortName : "";
    std::string banner = ConvertBannerToUtf8(info.banner ? info.banner : "");
    int area = static_cast<int>(info.areaSize);
    int first = static_cast<int>(info.firstCode), second = static_cast<int>(info.secondCode),
        third = static_cast<int>(info.thirdCode);
    if (list.format == ScanFormat::Csv) {
        SetOutputHeader(output, "short_name,area_size,first_code,second_code,third_code,banner\n");
        std::fprintf(out, "%s,%d,%d,%d,%d,%s\n", QuoteCsvField(shortName).c_str(), area, first, second, third,
                     QuoteCsvField(banner).c_str());
    } else if (list.format == ScanFormat::Jsonl) {
        std::fprintf(out, "{\"short_name\":%s,\"area_size\":%d,\"first_code\":%d,\"second_code\":%d,\"third_code\":%d,"
                     "\"banner\":%s}\n", QuoteText(shortName).c_str(), area, first, second, third, QuoteText(banner).c_str());
    } else {
        // The three codes mean something to the Talvor host alone; said so, a user does not
        // take them for an error or a state of the driver.
        std::fprintf(out, "short name  %s\n", shortName.c_str());
        std::fprintf(out, "area size   %d bytes, which the host allocates for each instance\n", area);
        std::fprintf(out, "host codes  first %d, second %d, third %d: read by the Talvor host, not by zemhost\n", first,
                     second, third);
        std::fprintf(out, "banner%s", banner.c_str());
    }
    CloseHost(session);
    return FinishOutput(output, exitDone);
}

// The driver tells its version only in the lines its cold start logs, so the instance is
// started and ended again; the board is not touched, no station sees anything.
// zemhost's own line comes at once and the status is 0 whatever the driver does: a version
// is asked for most when something does not load, and then the one line says why.
int RunVersion(const HostOptions& options) {
    std::printf("zemhost %s\n", ZEMHOST_VERSION);
    std::fflush(stdout);
    LogSettings log = options.log;
    if (log.file.empty()) log.quiet = true;
    std::string why;
    if (!StartDriverLog(log, why)) {
        log = LogSettings{};
        log.quiet = true;
        StartDriverLog(log, why);
    }
    DriverSession session;
    std::string path = options.driverPath.empty() ? FindDefaultDriverPath() : options.driverPath;
    if (!LoadDriver(session, path, why)) {
        std::printf("driver  not loaded: %s\n", why.c_str());
        StopDriverLog();
        return exitDone;
    }
    CallOutcome start = StartInstance(session, options.instance, options.timeoutMs, why);
    int found = 0;
    for (const std::string& line : start.lines)
        if (HoldsVersion(line)) {
            std::printf("driver  %s\n", line.c_str());
            ++found;
        }
    EndInstance(session);
    StopDriverLog();
    if (found == 0 && start.result != 0)
        std::printf("driver  no version line: %s\n", (why + (start.lastLine.empty() ? "" : ": " + start.lastLine)).c_str());
    else if (found == 0)
        std::printf("driver  no version line: %s logged none at its start\n", path.c_str());
    std::fflush(stdout);
    return exitDone;
}

namespace {
bool HoldsVersion(const std::string& line) { return line.find("ersion ") != std::string::npos; }
}
