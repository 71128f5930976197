#include "host/zemhost/host_run.h"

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
