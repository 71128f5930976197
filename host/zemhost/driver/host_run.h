// What every command shares: the options, the exit statuses, and opening and closing the
// driver instance around the command's work.
#pragma once
#include <cstdint>
#include <string>
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/driver/driver_session.h"
#include "host/zemhost/output/output_file.h"

enum ExitStatus : int {
    exitDone = 0,
    exitRefused = 1,
    exitError = 2,
    exitUsage = 64,
    exitInterrupted = 130,
};

struct HostOptions {
    std::string driverPath;   // empty: the library beside zemhost
    int32_t instance = 1;
    int32_t timeoutMs = 0;    // 0: the driver's default
    LogSettings log;
};

// Loads the driver and takes over its log; with coldStart also starts the instance. Prints
// why on failure and gives the exit status to end with.
bool OpenHost(const HostOptions& options, DriverSession& session, bool coldStart, int& status);
// The output first, so that a file that cannot be written costs no start, then OpenHost; on
// failure the output is closed again and status says what to end with.
bool OpenOutputAndHost(const HostOptions& options, const OutputSettings& settings, OutputTarget& output,
                       DriverSession& session, bool coldStart, int& status);
// Ends the instance (when it was started) and hands the log back.
void CloseHost(DriverSession& session);
// The exit status of a driver result code.
int ChooseExitStatus(int32_t result);
int PickWorse(int a, int b);
// "zemhost: " and the text, on standard error.
void Complain(const std::string& text);
