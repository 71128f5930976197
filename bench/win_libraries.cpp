#include "bench/win_libraries.h"

#include <cstdio>
#include <cstring>

namespace {
HMODULE LoadFrom(const char* folder, const char* file);
HMODULE ImportedModule(HMODULE module, const char* dllName);
}

bool LoadDriverLibraries(const char* cardFolder, const char* driverFolder, DriverLibraries* out) {
    *out = DriverLibraries{};
    out->card = LoadFrom(cardFolder, "CIF32DLL.DLL");
    out->talpro = out->card ? LoadFrom(driverFolder, "TALPRO.DLL") : nullptr;
    out->driver = out->talpro ? LoadFrom(driverFolder, "RARUR.DLL") : nullptr;
    if (out->driver == nullptr) return false;
    // Had the loader taken another CIF32DLL.DLL for the driver (one found beside the program,
    // say), a figure would be measured on the wrong card: the driver's bound card function
    // must lie in the module asked for.
    if (ImportedModule(out->driver, "CIF32DLL.DLL") != out->card) {
        std::fprintf(stderr, "RARUR.DLL is bound to another CIF32DLL.DLL than %s's\n", cardFolder);
        return false;
    }
    out->zemMain = reinterpret_cast<ZemMainProc>(reinterpret_cast<void*>(GetProcAddress(out->driver, "ZemMain")));
    if (out->zemMain == nullptr) {
        std::fprintf(stderr, "RARUR.DLL has no ZemMain\n");
        return false;
    }
    return true;
}

bool SetLogSink(const DriverLibraries& libraries, TalproSinkProc sink, void* context) {
    using SetSinkProc = void (*)(TalproSinkProc, void*);
    auto setSink =
        reinterpret_cast<SetSinkProc>(reinterpret_cast<void*>(GetProcAddress(libraries.talpro, "TalproSetSink")));
    if (setSink == nullptr) {
        std::fprintf(stderr, "TALPRO.DLL has no TalproSetSink\n");
        return false;
    }
    setSink(sink, context);
    return true;
}

const char* ProgramFolder() {
    static char folder[MAX_PATH] = "";
    if (folder[0] == '\0') {
        DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
        if (length == 0 || length >= sizeof folder) folder[0] = '\0';
        if (char* slash = std::strrchr(folder, '\\')) *slash = '\0';
    }
    return folder;
}

namespace {
// The module that the first function imported from dllName was bound to, read from the
// import address table; null when nothing is imported from there.
HMODULE ImportedModule(HMODULE module, const char* dllName) {
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dllName) != 0) continue;
        auto* bound = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        HMODULE owner = nullptr;
        if (bound->u1.Function == 0 ||
            !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<const char*>(bound->u1.Function), &owner))
            return nullptr;
        return owner;
    }
    return nullptr;
}

HMODULE LoadFrom(const char* folder, const char* file) {
    char path[MAX_PATH];
    const int length = std::snprintf(path, sizeof path, "%s\\%s", folder, file);
    HMODULE module = length > 0 && length < static_cast<int>(sizeof path) ? LoadLibraryA(path) : nullptr;
    if (module == nullptr) std::fprintf(stderr, "LoadLibrary(%s) failed, error %lu\n", path, GetLastError());
    return module;
}
}
