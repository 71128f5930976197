/*
 * Finds damaged or unsuitable DLLs before the host loads them, in two stages. ExamineLibraryFile
 * reads the file into memory and walks its headers, section table and export tables, running none
 * of its code. TryLoadApart has a child process do a real load, in which RunLoadProbe lets a crash
 * become an exit code that the parent can name. Both return false, with a sentence in why, when
 * the library is to be refused. Where no child's verdict can be had, TryLoadApart returns true.
 */
#include "host/zemhost/platform/library_file.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// 268,435,456 bytes (256 MiB). ReadWhole holds the whole file in memory, so the limit bounds that
// buffer and keeps the size within the DWORD counts that ReadFile takes.
constexpr DWORD largestLibraryBytes = DWORD{256} << 20;

// What the export checks need to turn an RVA into a file offset. bytes is a reference, so the
// vector must outlive the Image; sections gets an entry only after its raw data was found to lie
// within the file.
struct Image {
    const std::vector<unsigned char>& bytes;
    std::vector<IMAGE_SECTION_HEADER> sections;
};

bool ReadWhole(const std::string& path, std::vector<unsigned char>& bytes, std::string& why);
bool LooksLikeText(const std::vector<unsigned char>& bytes);
bool CheckExports(const std::string& path, Image& image, const IMAGE_DATA_DIRECTORY& entry, std::string& why);
bool FindFileOffset(const Image& image, uint32_t rva, uint64_t bytes, uint64_t& offset);
template <typename T>
T Take(const std::vector<unsigned char>& bytes, uint64_t at);

constexpr DWORD childLoadSeconds = 20;
// Returns false when there is no verdict: no null device, no child or no exit code. When it
// returns true, finished tells whether the child ended in time, and code holds its exit status
// only if it did.
bool RunProbeChild(const char* self, const std::string& path, bool& finished, DWORD& code);
bool IsCrash(DWORD code);
std::string Quote(const std::string& path);
std::string NameException(DWORD code);
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception);
}

// Works from the outside in: each header is range-checked before it is taken, since its fields
// locate the next. True means only that no fault was found here; a library without exports passes
// too.
bool ExamineLibraryFile(const std::string& path, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!ReadWhole(path, bytes, why)) return false;
    const uint64_t size = bytes.size();
    // Subtracts instead of adding offset and length, so that no sum can wrap. With a size of 1000,
    // offset 990 and length 20 fail because only 10 bytes are left.
    auto fits = [&](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    const std::string fileEnd = "the file's end at " + std::to_string(size) + " bytes";
    if (size < sizeof(IMAGE_DOS_HEADER) || Take<uint16_t>(bytes, 0) != IMAGE_DOS_SIGNATURE) {
        why = path + " is not a library: it has no MZ header" + (LooksLikeText(bytes) ? " (it holds text)" : "");
        return false;
    }
    const uint32_t peAt = Take<uint32_t>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    if (!fits(peAt, 4 + sizeof(IMAGE_FILE_HEADER)) || Take<uint32_t>(bytes, peAt) != IMAGE_NT_SIGNATURE) {
        why = path + " is not a library: it has no PE header within " + fileEnd;
        return false;
    }
    const auto file = Take<IMAGE_FILE_HEADER>(bytes, peAt + 4);
    // Tested before the optional header, so an x64 library is reported by its machine number,
    // 34404 in decimal, and not by its optional header's magic.
    if (file.Machine != IMAGE_FILE_MACHINE_I386) {
        why = path + " is a library of another machine (PE machine " + std::to_string(file.Machine) +
              "); this zemhost is 32-bit x86 and cannot load it";
        return false;
    }
    if ((file.Characteristics & IMAGE_FILE_DLL) == 0) {
        why = path + " is not a library: it is a program, not a DLL";
        return false;
    }
    const uint64_t optionalAt = peAt + 4 + sizeof(IMAGE_FILE_HEADER);
    if (file.SizeOfOptionalHeader < sizeof(IMAGE_OPTIONAL_HEADER32) || !fits(optionalAt, file.SizeOfOptionalHeader)) {
        why = path + " is damaged: its optional header does not lie within " + fileEnd;
        return false;
    }
    const auto optional = Take<IMAGE_OPTIONAL_HEADER32>(bytes, optionalAt);
    if (optional.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        why = path + " is not a 32-bit library (optional header magic " + std::to_string(optional.Magic) +
              "); this zemhost is 32-bit and cannot load it";
        return false;
    }
    Image image{bytes, {}};
    // The section table follows the stated size of the optional header, not the structure's. With
    // peAt 0x80 the optional header is at 0x98, and a stated size of 0xE0 puts the table at 0x178.
    const uint64_t sectionsAt = optionalAt + file.SizeOfOptionalHeader;
    if (!fits(sectionsAt, uint64_t{file.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER))) {
        why = path + " is damaged: its section table does not lie within " + fileEnd;
        return false;
    }
    for (unsigned n = 0; n < file.NumberOfSections; ++n) {
        const auto section = Take<IMAGE_SECTION_HEADER>(bytes, sectionsAt + n * sizeof(IMAGE_SECTION_HEADER));
        if (!fits(section.PointerToRawData, section.SizeOfRawData)) {
            why = path + " is damaged: its section " + std::to_string(n) + " ends beyond " + fileEnd +
                  " (the file is cut short)";
            return false;
        }
        image.sections.push_back(section);
    }
    // The export entry has index 0, so this is true only for a header with no directories at all.
    // Neither that nor an empty entry is a fault.
    if (optional.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return true;
    const IMAGE_DATA_DIRECTORY& exports = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exports.VirtualAddress == 0 && exports.Size == 0) return true;
    return CheckExports(path, image, exports, why);
}

// zemhost.exe starts itself with the hidden argument; the child loads the library as the real
// load does and ends with 0 (loaded), 1 (refused) or the code of the exception that ended it.
bool TryLoadApart(const std::string& path, std::string& why) {
    char self[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) return true;   // no child to be had: the real load goes on unguarded
    bool finished = false;
    DWORD code = 0;
    if (!RunProbeChild(self, path, finished, code)) return true;
    // Tested before code, which stays 0 for a child that ran out of time and would read as a
    // successful load.
    if (!finished) {
        why = path + " is damaged: the loader did not finish with it in " + std::to_string(childLoadSeconds) + " s";
        return false;
    }
    // Exit codes 0 and 1 are the child's own; a failed load is the real load's to tell.
    if (!IsCrash(code)) return true;
    why = path + " is damaged: the loader crashed with " + NameException(code);
    return false;
}

int RunLoadProbe(const std::string& path) {
    // No dialog and no debugger for a crash: the exception's code becomes the exit status the
    // parent reads. Windows' own loader handlers still see the exception first.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndWithExceptionCode);
    // The load runs the library's DllMain as well, so a crash there ends the child and not the
    // host.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module ? 0 : 1;
}

namespace {
bool ReadWhole(const std::string& path, std::vector<unsigned char>& bytes, std::string& why) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = path + " is not a library: it is a folder, not a regular file";
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = path + " cannot be examined (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    bool read = false;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        why = path + " is not a library: it is not a regular file";
    } else if (!GetFileSizeEx(file, &size) || size.QuadPart > largestLibraryBytes) {
        why = path + " is not a library: its size is far beyond any";
    } else {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD done = 0, got = 0;
        // ReadFile may deliver less than asked, so it is repeated until the buffer is full; zero
        // bytes mean the file ended early. The buffer is then cut to what was read, so later range
        // checks go by real data.
        while (done < bytes.size() && ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) &&
               got > 0)
            done += got;
        bytes.resize(done);
        read = true;
    }
    CloseHandle(file);
    return read;
}

// Only sharpens the message. Bytes from 0x80 up count as text, so UTF-8 passes; a single control
// byte other than tab, CR or LF in the first 4096 does not.
bool LooksLikeText(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return false;
    for (size_t i = 0; i < bytes.size() && i < 4096; ++i)
        if (bytes[i] < 0x20 && bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != '\t') return false;
    return true;
}

// The directory, its three tables and every name lie within the file's sections: zemhost
// reads them to name the card functions, and a count or an address beyond them would make it
// read memory the image does not have.
bool CheckExports(const std::string& path, Image& image, const IMAGE_DATA_DIRECTORY& entry, std::string& why) {
    const std::string damaged = path + " is damaged: its export table ";
    uint64_t at = 0;
    if (!FindFileOffset(image, entry.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY), at)) {
        why = damaged + "does not lie within the file";
        return false;
    }
    const auto directory = Take<IMAGE_EXPORT_DIRECTORY>(image.bytes, at);
    uint64_t functionsAt = 0, namesAt = 0, ordinalsAt = 0;
    // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would come to 0 in 32 bits
    // and seem to fit.
    if (!FindFileOffset(image, directory.AddressOfFunctions, uint64_t{directory.NumberOfFunctions} * 4, functionsAt)) {
        why = damaged + "lists " + std::to_string(directory.NumberOfFunctions) + " functions at RVA " +
              std::to_string(directory.AddressOfFunctions) + ", beyond the file";
        return false;
    }
    // Two parallel tables: entry i of the first is a name's 4-byte RVA, entry i of the second the
    // 2-byte index of its function.
    if (!FindFileOffset(image, directory.AddressOfNames, uint64_t{directory.NumberOfNames} * 4, namesAt) ||
        !FindFileOffset(image, directory.AddressOfNameOrdinals, uint64_t{directory.NumberOfNames} * 2, ordinalsAt)) {
        why = damaged + "lists " + std::to_string(directory.NumberOfNames) + " names at RVA " +
              std::to_string(directory.AddressOfNames) + ", beyond the file";
        return false;
    }
    for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
        const uint32_t nameRva = Take<uint32_t>(image.bytes, namesAt + i * 4);
        const uint16_t ordinal = Take<uint16_t>(image.bytes, ordinalsAt + i * 2);
        uint64_t nameAt = 0;
        // One byte is asked for because the length is not known yet; memchr then wants a
        // terminating zero before the file's end.
        if (!FindFileOffset(image, nameRva, 1, nameAt) ||
            std::memchr(image.bytes.data() + nameAt, 0, image.bytes.size() - nameAt) == nullptr) {
            why = damaged + "has name " + std::to_string(i) + " at RVA " + std::to_string(nameRva) + ", beyond the file";
            return false;
        }
        // These ordinals are indexes from 0, without the directory's Base, so 10 functions allow 0
        // to 9.
        if (ordinal >= directory.NumberOfFunctions) {
            why = damaged + "gives name " + std::to_string(i) + " the function " + std::to_string(ordinal) + " of " +
                  std::to_string(directory.NumberOfFunctions);
            return false;
        }
    }
    return true;
}

// The file offset of bytes at an RVA, where they lie within one section's data in the file.
bool FindFileOffset(const Image& image, uint32_t rva, uint64_t bytes, uint64_t& offset) {
    for (const IMAGE_SECTION_HEADER& section : image.sections) {
        const uint64_t start = section.VirtualAddress, length = section.SizeOfRawData;
        // The needed bytes must fit in what is left of the section after rva. For a section at RVA
        // 0x1000 with 0x200 bytes at file offset 0x400, RVA 0x1010 gives offset 0x410 and leaves
        // room for 0x1F0 bytes.
        if (rva < start || rva - start >= length || bytes > length - (rva - start)) continue;
        offset = section.PointerToRawData + (rva - start);
        return offset + bytes <= image.bytes.size();
    }
    return false;
}

// The child's standard handles are the null device, so that nothing it or the library prints
// reaches the user but through the parent's sentence; a child that outlives the wait is ended.
bool RunProbeChild(const char* self, const std::string& path, bool& finished, DWORD& code) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    std::string line = Quote(self) + " " + loadProbeArgument + " " + Quote(path);
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(self, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process) != 0;
    CloseHandle(null);
    if (!started) return false;
    bool known = true;
    finished = WaitForSingleObject(process.hProcess, childLoadSeconds * 1000) == WAIT_OBJECT_0;
    if (finished) {
        known = GetExitCodeProcess(process.hProcess, &code) != 0;
    } else {
        // TerminateProcess only starts the ending; the wait, at most 5 s, lets the child be gone
        // before the caller goes on. known stays true, so the caller sees a timeout.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return known;
}

// A Windows path holds no quote and a file's path ends in no backslash, so quotes around it
// reach the child's argument whole, spaces and all.
std::string Quote(const std::string& path) { return "\"" + path + "\""; }

// An exception's code of the error class, or a breakpoint; an exit status the library chose
// is not taken for one.
bool IsCrash(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u || code == STATUS_BREAKPOINT; }

std::string NameException(DWORD code) {
    static const struct {
        DWORD code;
        const char* name;
    } names[] = {{EXCEPTION_ACCESS_VIOLATION, "an access violation"},
                 {EXCEPTION_IN_PAGE_ERROR, "a page fault in the file's mapping"},
                 {EXCEPTION_ILLEGAL_INSTRUCTION, "an illegal instruction"},
                 {EXCEPTION_PRIV_INSTRUCTION, "a privileged instruction"},
                 {EXCEPTION_INT_DIVIDE_BY_ZERO, "a division by zero"},
                 {EXCEPTION_STACK_OVERFLOW, "a stack overflow"},
                 {STATUS_STACK_BUFFER_OVERRUN, "a stack buffer overrun"},
                 {STATUS_BREAKPOINT, "a breakpoint"}};
    const char* name = "an exception";
    for (const auto& known : names)
        if (known.code == code) name = known.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return std::string(name) + " (" + hex + ")";
}

// TerminateProcess ends the child at once, without the detach calls of a normal exit, which could
// run the damaged library's code again.
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Copies instead of casting a pointer, as offsets in a file need not suit T's alignment. Out of
// range it gives a zeroed value, which looks like real data, so callers check the range first.
template <typename T>
T Take(const std::vector<unsigned char>& bytes, uint64_t at) {
    T value{};
    if (at <= bytes.size() && sizeof(T) <= bytes.size() - at) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
}
