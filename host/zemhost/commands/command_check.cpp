// zemhost check: loads the card library and then the driver, as a host would, and says what it
// found, so that a wrong or incomplete library is named before a host fails with a bare code.
#include <cstdio>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/defined_crs.h"
#include "host/zemhost/driver/failure_reason.h"
#include "host/zemhost/platform/library_probe.h"
#include "host/zemhost/platform/driver_library.h"

namespace {
// The text the simulated card library carries in its file (sim/identity.cpp).
constexpr const char* simulatedCardMark = "RARUR-SIMULATED-CIF-CARD";
// CheckInitFile compares this with a whole trimmed log line, not with its beginning, so it has to
// match the driver's text to the last character. This match alone leads to exitRefused.
constexpr const char* defaultsLine = "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)";

void PrintItem(const char* label, const std::string& text);
int CheckCardLibrary(const ProbedLibrary& card, const std::string& driverPath, std::string& missing);
int CheckDriver(const ProbedLibrary& driver, const std::string& expectedCard);
int CheckInitFile(const HostOptions& options, const std::string& driverPath);
std::string FindInitFileElsewhere(const std::string& name, const std::string& driverPath);
std::string FolderOf(const std::string& path);
std::string TrimLine(std::string line);
}

int RunCheck(const HostOptions& options) {
    std::string driverPath = options.driverPath.empty() ? FindDefaultDriverPath() : options.driverPath;
    ProbedLibrary card = LoadCardLibrary(driverPath);
    std::string missing;
    int status = CheckCardLibrary(card, driverPath, missing);
    // CheckCardLibrary fills missing in each case where it returns exitError, so past this block
    // the card library has passed and status is still exitDone.
    if (!missing.empty()) {
        // Windows would refuse the driver with error 127 and no name; the name is above.
        PrintItem("driver", driverPath);
        PrintItem("  not loaded", missing);
        std::fflush(stdout);
        return exitError;
    }
    ProbedLibrary driver = LoadDriverModule(driverPath);
    status = PickWorse(status, CheckDriver(driver, card.path));
    // CheckDriver has already printed why the load failed. A driver that did load but lacks
    // ZemMain goes on to the init file check, with its error kept in status.
    if (!driver.handle) {
        std::fflush(stdout);
        return exitError;
    }
    // A runtime that is not found is only printed; it does not change the status.
    std::string runtime = FindHostRuntimePath();
    PrintItem("host runtime", (runtime.empty() ? "(not found)" : runtime) +
                                  " (the test kit's stand-in, which zemhost needs; a host brings its own)");
    status = PickWorse(status, CheckInitFile(options, driverPath));
    PrintItem("result", status == exitDone      ? "the driver can be loaded and started"
                        : status == exitRefused ? "the driver can be loaded, but starts on its defaults"
                                                : "the driver cannot be used like this");
    std::fflush(stdout);
    return status;
}

namespace {
// Labels are padded to 16 columns so that the texts line up; the two leading blanks in some labels
// set details under their item.
void PrintItem(const char* label, const std::string& text) { std::printf("%-16s%s\n", label, text.c_str()); }

// Prints what was found and leaves in missing the reason why the driver could not be loaded,
// worded to follow "not loaded". An empty missing means that nothing stands in the way.
int CheckCardLibrary(const ProbedLibrary& card, const std::string& driverPath, std::string& missing) {
    if (card.refused) {
        PrintItem("card library", card.why);
        missing = "it needs " + NameCardLibrary() + ", which cannot be loaded";
        return exitError;
    }
    if (!card.handle) {
        PrintItem("card library", NameCardLibrary() + " not found: " + card.why);
        PrintItem("  searched", DescribeCardSearch(driverPath));
        missing = "it needs " + NameCardLibrary() + ", which is not found";
        return exitError;
    }
    PrintItem("card library", card.path);
    // The loop does not stop at the first absent function, so that one run names them all.
    int absent = 0;
    for (const CardFunction& function : cardFunctions) {
        std::string exportedAs;
        bool present = FindCardFunction(card, function, exportedAs);
        std::string text = function.name;
        // Brings the name to exactly 18 characters to line up the findings; a longer name would be
        // cut, but only in this printed text.
        text.resize(18, ' ');
        if (!present) {
            text += "MISSING";
            // Gathers a list such as "name (ordinal 4), name (ordinal 7)"; the sentence around it
            // is added after the loop.
            missing += (missing.empty() ? "" : ", ") + std::string(function.name) + " (ordinal " +
                       std::to_string(function.ordinal) + ")";
            ++absent;
        } else if (!exportedAs.empty() && exportedAs.rfind(function.name, 0) != 0) {
            // The test is on the beginning of the name, so an export that starts with the
            // function's name and carries a suffix counts as plainly present. Another name is
            // reported but is not counted as absent.
            text += "present, but exported as " + exportedAs;
        } else {
            text += "present";
        }
        char label[24];
        if (BindsCardByOrdinal())
            std::snprintf(label, sizeof label, "  ordinal %2d", function.ordinal);
        else
            std::snprintf(label, sizeof label, "  function");
        PrintItem(label, text);
    }
    if (FileHoldsText(card.path, simulatedCardMark))
    {
        // A simulated card changes only what is printed; the status depends on the functions
        // alone.
        PrintItem("  kind", "SIMULATED: the test kit's stand-in, no card behind it");
        PrintItem("  note", "a plant PC needs the card maker's library, from the card's driver setup");
    }
    else
        PrintItem("  kind", "not the test kit's simulated card");
    if (absent) missing = "the card library lacks " + missing + ", which the driver imports";
    return absent ? exitError : exitDone;
}

// Needs the path of the card library probed before, to tell whether the driver was bound to that
// same file.
int CheckDriver(const ProbedLibrary& driver, const std::string& expectedCard) {
    PrintItem("driver", driver.path);
    if (!driver.handle) {
        PrintItem("  not loaded", driver.why);
        return exitError;
    }
    std::string names;
    bool hasZemMain = false;
    for (const std::string& name : ListLibraryExports(driver)) {
        names += (names.empty() ? "" : ", ") + name;
        hasZemMain = hasZemMain || name == "ZemMain";
    }
    PrintItem("  exports", names.empty() ? "(none found)" : names);
    int status = hasZemMain ? exitDone : exitError;
    if (!hasZemMain) PrintItem("  problem", "the driver does not export ZemMain; a host cannot call it");
    std::string bound = FindLoadedCardPath(driver);
    // An empty path means that no bound library could be named, and that is let pass. A different
    // path is an error, because the functions checked above then belong to a library the driver
    // does not use.
    if (!bound.empty() && bound != expectedCard) {
        PrintItem("  card library", "bound to " + bound + ", not to the one above");
        status = exitError;
    }
    return status;
}

// The driver itself reads the file, at a cold start of the instance; EndZem follows at once.
int CheckInitFile(const HostOptions& options, const std::string& driverPath) {
    std::string file = FindWorkingDirectory() + PathSeparator() + FormInitFileName(options.instance);
    PrintItem("init file", file);
    std::string why;
    // The log is started before the driver is loaded, and each return after this one has to stop
    // it.
    if (!StartDriverLog(options.log, why)) {
        Complain(why);
        return exitError;
    }
    DriverSession session;
    int status = exitDone;
    if (!LoadDriver(session, driverPath, why)) {
        PrintItem("  not read", why);
        StopDriverLog();
        return exitError;
    }
    DriverInfoRecord info{};
    // A failed query only leaves this item out. The short name may be null, and a std::string must
    // not be built from that.
    if (QueryDriverInfo(session, info).result == 0)
        PrintItem("  driver info", std::string(info.shortName ? info.shortName : "") + ", area " +
                                       std::to_string(info.areaSize) + " bytes");
    // A failed start does not return here: the lines logged up to then are still searched for the
    // cause, and the instance is still ended.
    CallOutcome start = StartInstance(session, options.instance, options.timeoutMs, why);
    if (start.result != 0) {
        PrintItem("  not started", why + (start.lastLine.empty() ? "" : ": " + TrimLine(start.lastLine)));
        status = exitError;
    }
    for (const std::string& line : start.lines) {
        std::string text = TrimLine(line);
        // Picks the log lines about the init file by their beginnings. The line that says this
        // instance's file was opened is left out below, as the file is already named above.
        bool aboutFile = text.rfind("RARUR> File ", 0) == 0 || text.rfind("RARUR> Init file", 0) == 0 ||
                         text.rfind("RARUR> ERROR", 0) == 0 || text.rfind("RARUR> Detected", 0) == 0;
        if (text == defaultsLine) {
            status = PickWorse(status, exitRefused);
            PrintItem("  read", text);
        } else if (aboutFile && text.rfind("RARUR> Init file " + FormInitFileName(options.instance) + " opened", 0) != 0) {
            PrintItem("  read", text);
        }
    }
    if (status == exitRefused) {
        // The explanation may be empty, and then no problem line is printed.
        std::string words = ExplainInitFileError(start.lines);
        if (!words.empty()) PrintItem("  problem", words);
        std::string elsewhere = FindInitFileElsewhere(FormInitFileName(options.instance), driverPath);
        if (!elsewhere.empty())
            PrintItem("  hint", "found " + elsewhere + ", but the driver reads " + FormInitFileName(options.instance) +
                                    " from the working directory only: copy it here, or start the host where it lies");
    }
    // The check never brought the board up, so EndZem's DevExitBoard fails as it must; its
    // error line would read as a fault of a good installation.
    HoldDriverLog(!AreDriverLinesShown());
    EndInstance(session);
    // The log is held only around EndInstance, and only if driver lines are not shown to the user
    // anyway. The hold is lifted before the log is stopped, so it does not outlast this check.
    HoldDriverLog(false);
    StopDriverLog();
    return status;
}

// The places an engineer may have put the file instead: beside the driver, beside zemhost.
std::string FindInitFileElsewhere(const std::string& name, const std::string& driverPath) {
    // The bare name opens in the working directory. A file that is there makes a hint to copy it
    // pointless, so the search ends with an empty result.
    if (FILE* here = std::fopen(name.c_str(), "rb")) {
        std::fclose(here);
        return "";
    }
    std::vector<std::string> folders{FolderOf(driverPath), FolderOf(FindDefaultDriverPath())};
    for (const std::string& folder : folders) {
        // Without this, a driver path with no folder would give a path that starts with the
        // separator, and the search would look in the root.
        if (folder.empty()) continue;
        std::string path = folder + PathSeparator() + name;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return "";
}

// Cuts at the last separator of either kind: lib/driver.so gives lib, while driver.so gives an
// empty text.
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Takes off line ends only. Blanks at the end stay and would make the comparison with defaultsLine
// fail.
std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}
}
