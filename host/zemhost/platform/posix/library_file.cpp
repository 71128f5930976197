#include "host/zemhost/platform/library_file.h"
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// A card library or a driver is some hundred kilobytes; a file far larger is no such library.
constexpr off_t largestLibraryBytes = off_t{256} << 20;
constexpr unsigned childLoadSeconds = 20;
#if defined(__x86_64__)
constexpr unsigned char ownClass = ELFCLASS64;
constexpr uint16_t ownMachine = EM_X86_64;
#elif defined(__i386__)
constexpr unsigned char ownClass = ELFCLASS32;
constexpr uint16_t ownMachine = EM_386;
#else
constexpr unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr uint16_t ownMachine = EM_NONE;   // not checked
#endif

const char* NameFileKind(mode_t mode);
bool ReadWhole(int fd, off_t size, std::vector<unsigned char>& bytes);
bool LooksLikeText(const std::vector<unsigned char>& bytes);
template <typename Header, typename Segment, typename Section>
bool CheckElf(const std::string& path, const std::vector<unsigned char>& image, std::string& why);
const char* NameSignal(int signal);
}

bool ExamineLibraryFile(const std::string& path, std::string& why) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        why = path + " cannot be examined: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = path + " is not a library: it is " + NameFileKind(status.st_mode) + ", not a regular file";
        return false;
    }
    if (status.st_size > largestLibraryBytes) {
        why = path + " is not a library: " + std::to_string(status.st_size) + " bytes is far beyond any";
        return false;
    }
    // Opened without waiting, in case the name was changed into a FIFO meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::vector<unsigned char> image;
    struct stat opened {};
    const bool read = fd >= 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ReadWhole(fd, opened.st_size, image);
    if (fd >= 0) close(fd);
    if (!read) {
        why = path + " cannot be read: " + std::strerror(errno ? errno : EIO);
        return false;
    }
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        why = path + " is not a library: it has no ELF header" + (LooksLikeText(image) ? " (it holds text)" : "");
        return false;
    }
    if (image[EI_CLASS] != ELFCLASS32 && image[EI_CLASS] != ELFCLASS64) {
        why = path + " is damaged: its ELF class " + std::to_string(image[EI_CLASS]) + " is neither 32- nor 64-bit";
        return false;
    }
    if (image[EI_CLASS] != ownClass) {
        why = path + " is a " + (image[EI_CLASS] == ELFCLASS64 ? "64" : "32") + "-bit library; this zemhost is " +
              (ownClass == ELFCLASS64 ? "64" : "32") + "-bit and cannot load it";
        return false;
    }
    if (image[EI_DATA] != ELFDATA2LSB) {
        why = path + " is not a library of this machine: its byte order is not little-endian";
        return false;
    }
    if (image[EI_CLASS] == ELFCLASS64) return CheckElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(path, image, why);
    return CheckElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(path, image, why);
}

bool TryLoadApart(const std::string& path, std::string& why) {
    const pid_t child = fork();
    if (child < 0) return true;   // no child to be had: the real load goes on unguarded
    if (child == 0) {
        // The loader's own failure is the real load's to tell; only a crash or a hang is news.
        // A handler of the parent's (a sanitizer's, say) would turn the crash into an exit.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        for (int signal : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &plain, nullptr);
        alarm(childLoadSeconds);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        _exit(handle ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return true;
    if (!WIFSIGNALED(status)) return true;
    if (WTERMSIG(status) == SIGALRM)
        why = path + " is damaged: the loader did not finish with it in " + std::to_string(childLoadSeconds) + " s";
    else
        why = path + " is damaged: the loader crashed with " + NameSignal(WTERMSIG(status));
    return false;
}

namespace {
const char* NameFileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

bool ReadWhole(int fd, off_t size, std::vector<unsigned char>& bytes) {
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    // A file cut while it was read is judged by what it holds now.
    bytes.resize(done);
    errno = 0;
    return true;
}

bool LooksLikeText(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return false;
    for (size_t i = 0; i < bytes.size() && i < 4096; ++i)
        if (bytes[i] < 0x20 && bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != '\t') return false;
    return true;
}

// Every header and every part the loader maps or reads lies within the file: a cut file is
// mapped beyond its end, and the loader's first touch there is a SIGBUS.
template <typename Header, typename Segment, typename Section>
bool CheckElf(const std::string& path, const std::vector<unsigned char>& image, std::string& why) {
    const uint64_t size = image.size();
    auto fits = [&](uint64_t offset, uint64_t bytes) { return offset <= size && bytes <= size - offset; };
    const std::string fileEnd = "the file's end at " + std::to_string(size) + " bytes";
    if (!fits(0, sizeof(Header))) {
        why = path + " is damaged: its ELF header is cut short (" + fileEnd + ")";
        return false;
    }
    Header header;
    std::memcpy(&header, image.data(), sizeof header);
    if (header.e_type != ET_DYN) {
        why = path + " is not a shared library: its ELF type is " + std::to_string(header.e_type);
        return false;
    }
    if (ownMachine != EM_NONE && header.e_machine != ownMachine) {
        why = path + " is a library of another machine (ELF machine " + std::to_string(header.e_machine) + ")";
        return false;
    }
    if (header.e_phentsize != sizeof(Segment) || header.e_phnum == 0 ||
        !fits(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Segment))) {
        why = path + " is damaged: its program headers (" + std::to_string(header.e_phnum) + " at byte " +
              std::to_string(uint64_t{header.e_phoff}) + ") do not lie within " + fileEnd;
        return false;
    }
    bool dynamic = false;
    for (size_t n = 0; n < header.e_phnum; ++n) {
        Segment segment;
        std::memcpy(&segment, image.data() + header.e_phoff + n * sizeof(Segment), sizeof segment);
        if (segment.p_type == PT_DYNAMIC) dynamic = true;
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC && segment.p_type != PT_INTERP) continue;
        if (!fits(segment.p_offset, segment.p_filesz)) {
            why = path + " is damaged: its segment " + std::to_string(n) + " ends at byte " +
                  std::to_string(uint64_t{segment.p_offset} + segment.p_filesz) + ", beyond " + fileEnd +
                  " (the file is cut short)";
            return false;
        }
    }
    if (!dynamic) {
        why = path + " is not a shared library: it has no dynamic section";
        return false;
    }
    if (header.e_shoff != 0 && header.e_shnum != 0) {
        if (header.e_shentsize != sizeof(Section) || !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Section))) {
            why = path + " is damaged: its section headers do not lie within " + fileEnd + " (the file is cut short)";
            return false;
        }
        for (size_t n = 0; n < header.e_shnum; ++n) {
            Section section;
            std::memcpy(&section, image.data() + header.e_shoff + n * sizeof(Section), sizeof section);
            if (section.sh_type != SHT_NOBITS && !fits(section.sh_offset, section.sh_size)) {
                why = path + " is damaged: its section " + std::to_string(n) + " ends beyond " + fileEnd;
                return false;
            }
        }
    }
    return true;
}

const char* NameSignal(int signal) {
    switch (signal) {
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "a signal";
    }
}
}
