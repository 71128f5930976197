// Win32 side of zemhost check: the DLL search, ordinals, and the export table of a loaded module.
#include "host/zemhost/platform/library_probe.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include "host/zemhost/platform/library_file.h"

// FindCardFunction looks these up by number; the names are labels. Ordinals 6 and 11 are left out,
// so a position in the table is not an ordinal: DevReset, at index 5, has ordinal 7.
const CardFunction cardFunctions[10] = {
    {"DevOpenDriver", 1}, {"DevCloseDriver", 2}, {"DevGetBoardInfo", 3}, {"DevInitBoard", 4},
    {"DevExitBoard", 5},  {"DevReset", 7},       {"DevPutMessage", 8},   {"DevGetMessage", 9},
    {"DevGetTaskState", 10}, {"DevGetInfo", 12}};

namespace {
std::string FindDirectory(const std::string& path);
std::string FindModuleFile(HMODULE module);
const IMAGE_EXPORT_DIRECTORY* FindExportDirectory(HMODULE module);
const char* NameAt(HMODULE module, DWORD rva);
bool TableFits(HMODULE module, DWORD rva, uint64_t bytes);
bool ExamineBeforeLoad(const std::string& path, ProbedLibrary& library);
}

std::string NameCardLibrary() { return "CIF32DLL.DLL"; }

std::string DescribeCardSearch(const std::string& driverPath) {
    return FindDirectory(driverPath) + ", this program's folder, the system folders, the current folder, PATH";
}

// zemhost loads the driver with the altered search path, so that a CIF32DLL.DLL beside the
// driver comes first; otherwise Windows' own order. A module once loaded is the one every later
// import of CIF32DLL.DLL binds to, whichever folder it came from.
ProbedLibrary LoadCardLibrary(const std::string& driverPath) {
    ProbedLibrary card;
    std::string beside = FindDirectory(driverPath) + "\\" + NameCardLibrary();
    HMODULE module = nullptr;
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A refused file beside the driver ends the search here, with the reason already in card;
        // the bare name below is not tried in its place.
        if (!ExamineBeforeLoad(beside, card)) return card;
        module = LoadLibraryExA(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    // Reached with no module when no file lies beside the driver, or when that file passed but its
    // load failed. The error reported below is that of this last attempt.
    if (!module) module = LoadLibraryA(NameCardLibrary().c_str());
    if (!module) {
        card.why = "error " + std::to_string(GetLastError());
        return card;
    }
    card.handle = module;
    card.path = FindModuleFile(module);
    return card;
}

// The result depends on the ordinal alone. exportedAs may stay empty on success, when the export
// has no name or its tables do not fit the image.
bool FindCardFunction(const ProbedLibrary& card, const CardFunction& function, std::string& exportedAs) {
    exportedAs.clear();
    HMODULE module = static_cast<HMODULE>(card.handle);
    if (!module || !GetProcAddress(module, MAKEINTRESOURCEA(function.ordinal))) return false;
    // The name is only a help to the reader: the driver imports by number.
    // The tables are taken only where they lie within the loaded image.
    const IMAGE_EXPORT_DIRECTORY* exports = FindExportDirectory(module);
    if (exports && TableFits(module, exports->AddressOfNames, uint64_t{exports->NumberOfNames} * 4) &&
        TableFits(module, exports->AddressOfNameOrdinals, uint64_t{exports->NumberOfNames} * 2)) {
        auto base = reinterpret_cast<const unsigned char*>(module);
        auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
        // The ordinal table holds indexes, so Base is added before comparing: with Base 1, index 4
        // is ordinal 5, DevExitBoard. The loop runs on after a match, so of several names for one
        // ordinal the last stays.
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            if (ordinals[i] + exports->Base == static_cast<DWORD>(function.ordinal))
                if (const char* name = NameAt(module, names[i])) exportedAs = name;
    }
    return true;
}

ProbedLibrary LoadDriverModule(const std::string& path) {
    ProbedLibrary driver;
    driver.path = path;
    // A path that leads to no file is not examined, so that LoadLibraryExA supplies the error.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && !ExamineBeforeLoad(path, driver)) return driver;
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        DWORD code = GetLastError();
        driver.why = "cannot load " + path + " (error " + std::to_string(code) + ")";
        if (code == ERROR_PROC_NOT_FOUND) driver.why += ": a library it imports lacks a function";
        return driver;
    }
    driver.handle = module;
    driver.path = FindModuleFile(module);
    return driver;
}

// Empty for a library that is not loaded or whose name table does not lie within the image. Names
// that NameAt rejects are left out.
std::vector<std::string> ListLibraryExports(const ProbedLibrary& library) {
    std::vector<std::string> names;
    HMODULE module = static_cast<HMODULE>(library.handle);
    const IMAGE_EXPORT_DIRECTORY* exports = module ? FindExportDirectory(module) : nullptr;
    if (!exports || !TableFits(module, exports->AddressOfNames, uint64_t{exports->NumberOfNames} * 4)) return names;
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        if (const char* name = NameAt(module, nameRvas[i])) names.emplace_back(name);
    // Exports by number alone have no name; a driver should have none.
    if (exports->NumberOfFunctions > exports->NumberOfNames) {
        // The difference of the two counts: 12 functions and 10 names add "(2 by ordinal only)".
        // This last entry is a remark, not an export name. The text takes at most 28 characters.
        char text[48];
        std::snprintf(text, sizeof text, "(%lu by ordinal only)",
                      static_cast<unsigned long>(exports->NumberOfFunctions - exports->NumberOfNames));
        names.emplace_back(text);
    }
    return names;
}

// GetModuleHandleA finds only a module already in the process and loads nothing, so the answer is
// empty until some load has brought the library in. The argument plays no part.
std::string FindLoadedCardPath(const ProbedLibrary&) {
    HMODULE module = GetModuleHandleA(NameCardLibrary().c_str());
    return module ? FindModuleFile(module) : "";
}

std::string FindHostRuntimePath() {
    HMODULE module = GetModuleHandleA("TALPRO.DLL");
    return module ? FindModuleFile(module) : "";
}

std::string FindWorkingDirectory() {
    char dir[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    return n > 0 && n < sizeof dir ? std::string(dir, n) : ".";
}

bool BindsCardByOrdinal() { return true; }

char PathSeparator() { return '\\'; }

// The file is read whole in binary mode, so text is matched byte for byte. A file that cannot be
// opened counts as empty, and only an empty text is found in it.
bool FileHoldsText(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return image.find(text) != std::string::npos;
}

namespace {
// The result has no trailing separator, so LoadCardLibrary adds one: C:\zem\drv.dll gives C:\zem,
// and C:\drv.dll gives C:. A path that cannot be resolved is cut as it stands.
std::string FindDirectory(const std::string& path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string resolved = n > 0 && n < sizeof full ? std::string(full, n) : path;
    size_t slash = resolved.find_last_of("\\/");
    return slash == std::string::npos ? "." : resolved.substr(0, slash);
}

std::string FindModuleFile(HMODULE module) {
    char path[MAX_PATH];
    // A truncated path comes back with n equal to the buffer's size, so it is given up as empty
    // rather than returned cut short.
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : "";
}

// The loader checks the headers, not the export tables: the directory and every table and
// name in it are taken only within the image's SizeOfImage.
const IMAGE_EXPORT_DIRECTORY* FindExportDirectory(HMODULE module) {
    // A module handle is the address where the image starts, so RVAs are added to it directly,
    // with no translation to file offsets.
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return nullptr;
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size == 0) return nullptr;
    if (!TableFits(module, entry.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY))) return nullptr;
    return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
}

bool TableFits(HMODULE module, DWORD rva, uint64_t bytes) {
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const uint64_t image = nt->OptionalHeader.SizeOfImage;
    return rva <= image && bytes <= image - rva;
}

// A name within the image, ended within it; null otherwise.
const char* NameAt(HMODULE module, DWORD rva) {
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const DWORD image = nt->OptionalHeader.SizeOfImage;
    if (rva == 0 || rva >= image) return nullptr;
    return std::memchr(base + rva, 0, image - rva) ? reinterpret_cast<const char*>(base + rva) : nullptr;
}

// The child process is started only if the file's own checks pass, and why comes from whichever
// stage refused. path is set here only on refusal.
bool ExamineBeforeLoad(const std::string& path, ProbedLibrary& library) {
    library.refused = !ExamineLibraryFile(path, library.why) || !TryLoadApart(path, library.why);
    if (library.refused) library.path = path;
    return !library.refused;
}
}
