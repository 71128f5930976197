// zemhost info: what DriverInfo reports, without starting an instance.
#include <cstdio>
#include "host/zemhost/banner.h"
#include "host/zemhost/commands.h"

int RunInfo(const HostOptions& options) {
    DriverSession session;
    int status = exitDone;
    // OpenHost has put the reason for its failure in status, which becomes the exit status.
    if (!OpenHost(options, session, false, status)) return status;
    DriverInfoRecord info{};
    CallOutcome outcome = QueryDriverInfo(session, info);
    if (outcome.result != 0) {
        // The outcome's last line, when there is one, is added as the cause.
        Complain("DriverInfo failed" + (outcome.lastLine.empty() ? "" : ": " + outcome.lastLine));
        CloseHost(session);
        return ChooseExitStatus(outcome.result);
    }
    // Done before any output, because the banner is printed as UTF-8.
    UseUtf8Console();
    // Either string may be null, and passing null to %s is undefined, so an empty text stands in.
    const char* shortName = info.shortName ? info.shortName : "";
    const char* banner = info.banner ? info.banner : "";
    std::printf("short name  %s\n", shortName);
    std::printf("area size   %d bytes\n", static_cast<int>(info.areaSize));
    std::printf("codes       %d, %d, %d\n", static_cast<int>(info.firstCode), static_cast<int>(info.secondCode),
                static_cast<int>(info.thirdCode));
    std::printf("banner%s", ConvertBannerToUtf8(banner).c_str());
    std::fflush(stdout);
    CloseHost(session);
    return exitDone;
}
