#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/driver/failure_reason.h"
#include "host/zemhost/platform/driver_library.h"
#include "host/zemhost/platform/host_time.h"

namespace {
bool WarnOfDefaults(const CallOutcome& start);
}

bool OpenOutputAndHost(const HostOptions& options, const OutputSettings& settings, OutputTarget& output,
                       DriverSession& session, bool coldStart, int& status) {
    std::string why;
    if (!OpenOutput(output, settings, ReadWallClockMillis(), why)) {
        Complain(why);
        status = exitError;
        return false;
    }
    if (OpenHost(options, session, coldStart, status)) return true;
    CloseOutput(output);
    return false;
}

bool OpenHost(const HostOptions& options, DriverSession& session, bool coldStart, int& status) {
    std::string why;
    if (!StartDriverLog(options.log, why)) {
        Complain(why);
        status = exitError;
        return false;
    }
    std::string path = options.driverPath.empty() ? FindDefaultDriverPath() : options.driverPath;
    if (!LoadDriver(session, path, why)) {
        Complain("cannot use the driver: " + why);
        StopDriverLog();
        status = exitError;
        return false;
    }
    if (!coldStart) return true;
    CallOutcome start = StartInstance(session, options.instance, options.timeoutMs, why);
    if (start.result != 0) {
        Complain(why + (start.lastLine.empty() ? "" : ": " + start.lastLine));
        status = ChooseExitStatus(start.result);
        if (status == exitDone) status = exitError;
        StopDriverLog();
        return false;
    }
    session.onDefaults = WarnOfDefaults(start);
    return true;
}

void CloseHost(DriverSession& session) {
    EndInstance(session);
    StopDriverLog();
}

int ChooseExitStatus(int32_t result) {
    if (result == 0) return exitDone;
    return result == 1 ? exitRefused : exitError;
}

int PickWorse(int a, int b) { return a > b ? a : b; }

void Complain(const std::string& text) { WriteNotice("zemhost: " + text); }

namespace {
// Without its initialization file, or with an error in it, the driver starts with its
// defaults and says so only in its log, which -q and --log keep from the user: the gates would
// then be read from stations the user never named. The line before says why.
bool WarnOfDefaults(const CallOutcome& start) {
    const std::string defaultsLine = "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)";
    for (size_t i = 0; i < start.lines.size(); ++i) {
        if (start.lines[i] != defaultsLine) continue;
        std::string why = ExplainInitFileError(std::vector<std::string>(start.lines.begin(), start.lines.begin() + i));
        std::string raw = i > 0 ? start.lines[i - 1] : std::string();
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
        if (why.empty()) why = raw;
        else if (AreDriverLinesShown() && !raw.empty()) why += " [driver: " + raw + "]";
        Complain("the driver starts with its defaults (CRs 1 to 3 as A, B, C: FMS, plain)" +
                 (why.empty() ? "" : ": " + why));
        return true;
    }
    return false;
}
}
