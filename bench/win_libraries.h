// The three libraries of a Windows host's driver, loaded as the host has them: the card library
// and the host runtime first, each by its full path, then RARUR.DLL, whose imports of
// CIF32DLL.DLL and TALPRO.DLL bind to the modules of those names already loaded.
#pragma once
#include <windows.h>

#include "zem_main.h"

struct DriverLibraries {
    HMODULE card;
    HMODULE talpro;
    HMODULE driver;
    ZemMainProc zemMain;
};

using TalproSinkProc = void (*)(void* context, int level, const char* text);

// Loads CARDFOLDER\CIF32DLL.DLL, then DRIVERFOLDER\TALPRO.DLL and DRIVERFOLDER\RARUR.DLL, and
// checks that the driver's card library is the one asked for. False, with the reason on
// standard error, when any of it fails.
bool LoadDriverLibraries(const char* cardFolder, const char* driverFolder, DriverLibraries* out);
// Sends the driver's log lines to sink (the host runtime formats each line, as for a host).
bool SetLogSink(const DriverLibraries& libraries, TalproSinkProc sink, void* context);
// The folder this program was started from, without a trailing backslash.
const char* ProgramFolder();
