#include "host/zemhost/platform/driver_library.h"
#include <windows.h>

ZemMainFunction LoadDriverLibrary(const std::string& path, std::string& why) {
    // The altered search path lets the driver find TALPRO.DLL and CIF32DLL.DLL beside itself.
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        why = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(library, "ZemMain");
    if (!symbol) {
        why = path + " has no ZemMain";
        return nullptr;
    }
    return reinterpret_cast<ZemMainFunction>(reinterpret_cast<void*>(symbol));
}

std::string FindDefaultDriverPath() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, n);
    size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "\\RARUR.DLL";
}
