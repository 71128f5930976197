/*
 * Brings the driver up for a command and takes it down again: the log first, then the library,
 * then, on a cold start, the instance. A step that fails reports its reason, sets the exit status
 * and returns false, and once the log runs it is stopped again. The helpers below turn driver
 * results into exit statuses.
 */
#include "host/zemhost/host_run.h"
#include "host/zemhost/init_file_crs.h"

namespace {
void WarnWithoutInitFile(int instance);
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
    // The library is loaded but no instance is started; status keeps the caller's value, as on
    // every success.
    if (!coldStart) return true;
    WarnWithoutInitFile(options.instance);
    CallOutcome start = StartInstance(session, options.instance, options.timeoutMs, why);
    if (start.result != 0) {
        Complain(why + (start.lastLine.empty() ? "" : ": " + start.lastLine));
        status = ChooseExitStatus(start.result);
        if (status == exitDone) status = exitError;
        StopDriverLog();
        return false;
    }
    return true;
}

void CloseHost(DriverSession& session) {
    // The instance goes first, so the log is still there while it ends.
    EndInstance(session);
    StopDriverLog();
}

int ChooseExitStatus(int32_t result) {
    if (result == 0) return exitDone;
    // Any code other than 0 and 1 counts as an error, negative ones too.
    return result == 1 ? exitRefused : exitError;
}

// Relies on worse exit statuses having larger numbers: refused (1) and error (2) give 2.
int PickWorse(int a, int b) { return a > b ? a : b; }

void Complain(const std::string& text) { WriteNotice("zemhost: " + text); }

namespace {
// The driver then starts with its defaults and says so only in its log, which -q hides: the
// gates would be read from stations the user never named.
void WarnWithoutInitFile(int instance) {
    bool found = false;
    ReadDefinedCrs(instance, found);
    if (!found)
        Complain(FormInitFileName(instance) + " not found in the current directory; the driver starts with its " +
                 "defaults (CRs 1 to 3 as A, B, C: FMS, plain)");
}
}
