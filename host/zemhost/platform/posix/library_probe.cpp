// POSIX side of zemhost check: the dynamic linker's search and the ELF dynamic symbol table.
#include "host/zemhost/platform/library_probe.h"
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include "host/talpro/talpro.h"
#include "host/zemhost/platform/library_file.h"

const CardFunction cardFunctions[10] = {
    {"DevOpenDriver", 1}, {"DevCloseDriver", 2}, {"DevGetBoardInfo", 3}, {"DevInitBoard", 4},
    {"DevExitBoard", 5},  {"DevReset", 7},       {"DevPutMessage", 8},   {"DevGetMessage", 9},
    {"DevGetTaskState", 10}, {"DevGetInfo", 12}};

namespace {
std::vector<std::string> ListSearchDirectories(const std::string& driverPath);
std::string FindObjectFile(const void* address);
std::string ReadFile(const std::string& path);
template <typename Header, typename Section, typename Symbol>
std::vector<std::string> ListDefinedSymbols(const std::string& image);
bool ExamineBeforeLoad(const std::string& path, ProbedLibrary& library);
}

std::string NameCardLibrary() { return "libcif32.so"; }

std::string DescribeCardSearch(const std::string& driverPath) {
    std::string text;
    for (const std::string& dir : ListSearchDirectories(driverPath)) text += (text.empty() ? "" : ", ") + dir;
    return (text.empty() ? "" : text + ", ") + "then the system's library path";
}

// librarur.so needs libcif32.so; the dynamic linker looks in LD_LIBRARY_PATH, then in the
// driver's RUNPATH ($ORIGIN, its own directory), then in the system's path. Loaded first, the
// file found is the one the driver binds to, as its name matches.
ProbedLibrary LoadCardLibrary(const std::string& driverPath) {
    ProbedLibrary card;
    std::string name = NameCardLibrary();
    std::string target = name;
    for (const std::string& dir : ListSearchDirectories(driverPath))
        if (access((dir + "/" + name).c_str(), R_OK) == 0) {
            target = dir + "/" + name;
            break;
        }
    // A name without a folder is the system's own library path, left to the loader.
    if (target != name && !ExamineBeforeLoad(target, card)) return card;
    card.handle = dlopen(target.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!card.handle) {
        const char* text = dlerror();
        card.why = text ? text : "cannot load " + target;
        return card;
    }
    void* symbol = dlsym(card.handle, cardFunctions[0].name);
    card.path = symbol ? FindObjectFile(symbol) : target;
    if (card.path.empty()) card.path = target;
    return card;
}

bool FindCardFunction(const ProbedLibrary& card, const CardFunction& function, std::string& exportedAs) {
    exportedAs = function.name;
    return card.handle && dlsym(card.handle, function.name) != nullptr;
}

ProbedLibrary LoadDriverModule(const std::string& path) {
    ProbedLibrary driver;
    driver.path = path;
    if (!ExamineBeforeLoad(path, driver)) return driver;
    driver.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!driver.handle) {
        const char* text = dlerror();
        driver.why = text ? text : "cannot load " + path;
    }
    return driver;
}

std::vector<std::string> ListLibraryExports(const ProbedLibrary& library) {
    std::string image = ReadFile(library.path);
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
    if (image[EI_CLASS] == ELFCLASS64) return ListDefinedSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image);
    return ListDefinedSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image);
}

std::string FindLoadedCardPath(const ProbedLibrary& driver) {
    void* symbol = driver.handle ? dlsym(driver.handle, cardFunctions[0].name) : nullptr;
    return symbol ? FindObjectFile(symbol) : "";
}

std::string FindHostRuntimePath() { return FindObjectFile(reinterpret_cast<const void*>(&TalproSetSink)); }

std::string FindWorkingDirectory() {
    char dir[PATH_MAX];
    return getcwd(dir, sizeof dir) ? dir : ".";
}

bool BindsCardByOrdinal() { return false; }

char PathSeparator() { return '/'; }

bool FileHoldsText(const std::string& path, const std::string& text) {
    return ReadFile(path).find(text) != std::string::npos;
}

namespace {
bool ExamineBeforeLoad(const std::string& path, ProbedLibrary& library) {
    if (access(path.c_str(), F_OK) != 0) return true;   // the loader says what is missing
    library.refused = !ExamineLibraryFile(path, library.why) || !TryLoadApart(path, library.why);
    if (library.refused) library.path = path;
    return !library.refused;
}

std::vector<std::string> ListSearchDirectories(const std::string& driverPath) {
    std::vector<std::string> dirs;
    const char* fromEnvironment = std::getenv("LD_LIBRARY_PATH");
    std::string list = fromEnvironment ? fromEnvironment : "";
    size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) dirs.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    size_t slash = driverPath.rfind('/');
    dirs.push_back(slash == std::string::npos ? "." : driverPath.substr(0, slash));
    return dirs;
}

std::string FindObjectFile(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "";
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The defined, global functions and objects of the file's dynamic symbol table; every offset
// is checked against the file, which may be anything the user named.
template <typename Header, typename Section, typename Symbol>
std::vector<std::string> ListDefinedSymbols(const std::string& image) {
    std::vector<std::string> names;
    auto fits = [&](uint64_t offset, uint64_t size) { return offset <= image.size() && size <= image.size() - offset; };
    if (!fits(0, sizeof(Header))) return names;
    Header header;
    std::memcpy(&header, image.data(), sizeof header);
    if (header.e_shentsize != sizeof(Section) || !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Section)))
        return names;
    auto section = [&](size_t n) {
        Section s;
        std::memcpy(&s, image.data() + header.e_shoff + n * sizeof(Section), sizeof s);
        return s;
    };
    for (size_t n = 0; n < header.e_shnum; ++n) {
        Section symbols = section(n);
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum) continue;
        Section strings = section(symbols.sh_link);
        if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(strings.sh_offset, strings.sh_size)) continue;
        for (uint64_t at = 0; at + sizeof(Symbol) <= symbols.sh_size; at += sizeof(Symbol)) {
            Symbol symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + at, sizeof symbol);
            unsigned binding = symbol.st_info >> 4, type = symbol.st_info & 0xF;
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if ((type != STT_FUNC && type != STT_OBJECT) || symbol.st_name >= strings.sh_size) continue;
            const char* name = image.data() + strings.sh_offset + symbol.st_name;
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
    }
    return names;
}
}
