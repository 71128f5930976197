// Keeping a plant's written values in a file of the user between runs of the simulated card.
#include "sim/plant_state.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "sim/file_checks.h"
#include "sim/plant.h"
#include "sim/station.h"
#include "sim/trace.h"
#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cifsim {

namespace {
// Version 2 adds the order of the write that made the file, so that of two writers the later
// write's values stay.
constexpr char fileMagic[8] = {'C', 'I', 'F', 'S', 'I', 'M', 'V', '2'};
constexpr size_t headerBytes = sizeof fileMagic + 8 + 8 + 4;   // magic, fingerprint, order, count
constexpr size_t mostFileBytes = size_t{1} << 24;
constexpr uint64_t fnvOffset = 1469598103934665603ull;
constexpr uint64_t fnvPrime = 1099511628211ull;
constexpr const char* builtInName = "built-in";

// One value as found in a file. The bytes pointer refers into the buffer given to ParseValues, so
// that vector must outlive the record and stay unchanged.
struct ValueRecord {
    uint8_t cr;
    uint16_t index;
    uint16_t byteSize;
    const uint8_t* bytes;
};

uint64_t Hash(uint64_t hash, const void* data, size_t size);
std::string AbsolutePlantPath(const std::string& plantName);
std::string Namespace();
bool MakeDirectories(const std::string& path);
bool ParseValues(const std::vector<uint8_t>& file, uint64_t& fingerprint, uint64_t& order,
                 std::vector<ValueRecord>& records);
bool HoldsLaterWrite(const std::string& path, uint64_t fingerprint, uint64_t order);
void Put(std::vector<uint8_t>& out, const void* data, size_t size);
}  // namespace

// A folder or file that another user could have put there is not used: its values would become
// the plant's, and writes would go where that user chose.
KeptValues RestorePlantValues(CardState& state, const std::string& plantName, unsigned short card) {
    std::string path = ValuesFileOf(plantName, card);
    std::snprintf(state.valuesPath, sizeof state.valuesPath, "%s", path.size() < sizeof state.valuesPath ? path.c_str() : "");
    state.plantFingerprint = FingerprintPlant(plantName);
    if (state.valuesPath[0] == 0) return KeptValues::None;
    std::string refusal;
    size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!MakeDirectories(folder) || !FolderIsSafe(folder, refusal)) {
        std::fprintf(stderr, "cifsim: the plant's values are not kept: folder %s refused: %s\n", folder.c_str(),
                     refusal.empty() ? "it cannot be made" : refusal.c_str());
        state.valuesPath[0] = 0;
        return KeptValues::None;
    }
    std::vector<uint8_t> file;
    if (!ReadOwnFile(path, file, mostFileBytes, refusal)) {
        if (refusal.empty()) return KeptValues::None;
        std::fprintf(stderr, "cifsim: the plant's values are not kept: %s refused: %s\n", path.c_str(), refusal.c_str());
        state.valuesPath[0] = 0;
        return KeptValues::None;
    }
    uint64_t fingerprint = 0;
    uint64_t order = 0;
    std::vector<ValueRecord> records;
    if (!ParseValues(file, fingerprint, order, records)) return KeptValues::Unreadable;
    if (fingerprint != state.plantFingerprint) return KeptValues::PlantChanged;
    // The card's writes go on from the file's, so that they replace it.
    if (state.nextSequence <= order) state.nextSequence = order + 1;
    for (const ValueRecord& record : records) {
        SimStation* station = FindStation(state, record.cr);
        SimObject* object = station == nullptr ? nullptr : FindObject(state, *station, record.index);
        // An object of another size is not the one the value was written to.
        if (object != nullptr && object->byteSize == record.byteSize)
            std::memcpy(object->value, record.bytes, record.byteSize);
    }
    return KeptValues::Taken;
}

// Under the card's lock only the values are copied; the file is written by the trace's writer
// after the lock is released, so that a slow file holds up only this process.
void KeepValuesAfter(const CardState& state, const CifMessage& request, const CifMessage& reply) {
    if (state.valuesPath[0] == 0 || request.command != cifCommandRequest || request.data[7] != cifServiceWrite ||
        reply.f != 0)
        return;
    const uint64_t order = state.nextSequence;
    std::vector<uint8_t> out;
    Put(out, fileMagic, sizeof fileMagic);
    Put(out, &state.plantFingerprint, sizeof state.plantFingerprint);
    Put(out, &order, sizeof order);
    uint32_t count = 0;
    size_t countAt = out.size();
    Put(out, &count, sizeof count);
    for (const SimStation& station : state.stations) {
        if (!station.used) continue;
        for (int o = station.firstObject; o < station.firstObject + station.objectCount && o < maxObjects; ++o) {
            const SimObject& object = state.objects[o];
            // A live value runs on from the clock; what was written to it is gone by the next read.
            if (object.liveKind != static_cast<uint8_t>(LiveKind::None)) continue;
            Put(out, &station.cr, 1);
            Put(out, &object.index, 2);
            Put(out, &object.byteSize, 2);
            Put(out, object.value, object.byteSize);
            ++count;
        }
    }
    std::memcpy(out.data() + countAt, &count, sizeof count);
    QueueValuesWrite(state.valuesPath, state.plantFingerprint, order, std::move(out));
}

// Writers of one card's file take turns by a lock on its folder; a write older than the file's
// is dropped, since the file already holds what it would have kept.
void WriteKeptValues(const std::string& path, uint64_t fingerprint, uint64_t order, const std::vector<uint8_t>& bytes) {
    size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
#ifndef _WIN32
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) flock(folderFd, LOCK_EX);
#endif
    std::string refusal;
    bool ok = HoldsLaterWrite(path, fingerprint, order) || ReplaceWhole(path, bytes, refusal);
#ifndef _WIN32
    if (folderFd >= 0) close(folderFd);
#endif
    if (!ok) std::fprintf(stderr, "cifsim: the plant's values cannot be kept in %s: %s\n", path.c_str(), refusal.c_str());
}

std::string ValuesDirectory() {
    const char* setting = std::getenv("CIFSIM_STATE_DIR");
    if (setting != nullptr && setting[0] != 0) return setting;
#ifdef _WIN32
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr && local[0] != 0 ? std::string(local) + "\\cifsim" : std::string();
#else
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // A relative path is ignored and HOME is tried instead, so the place does not depend on the
    // current directory.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/cifsim";
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) + "/.local/state/cifsim" : std::string();
#endif
}

// NAMESPACE-PLANT-HASH-cardN.values: the namespace keeps runs apart as it does their cards; the
// hash of the plant's full path tells two plant files of one name apart; each card of the plant
// keeps its own values. Only plain characters of
// the plant's name go into the file name.
std::string ValuesFileOf(const std::string& plantName, unsigned short card) {
    std::string dir = ValuesDirectory();
    if (dir.empty()) return "";
    std::string full = AbsolutePlantPath(plantName);
    size_t slash = plantName.find_last_of("/\\");
    std::string base = slash == std::string::npos ? plantName : plantName.substr(slash + 1);
    std::string safe;
    for (char c : base)
        if (safe.size() < 40) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Hash(fnvOffset, full.data(), full.size())));
    std::string ns = Namespace();
#ifdef _WIN32
    const char* separator = "\\";
#else
    const char* separator = "/";
#endif
    return dir + separator + (ns.empty() ? "default" : ns) + "-" + safe + "-" + hash + "-card" + std::to_string(card) +
           ".values";
}

uint64_t FingerprintPlant(const std::string& plantName) {
    if (plantName == builtInName) return Hash(fnvOffset, "built-in plant 1", 16);
    std::vector<uint8_t> text;
    std::string refusal;
    if (!ReadRegularFile(plantName, text, mostFileBytes, refusal)) return 0;
    return Hash(fnvOffset, text.data(), text.size());
}

bool ReadValuesFingerprint(const std::string& path, uint64_t& fingerprint, unsigned& objects) {
    std::vector<uint8_t> file;
    std::vector<ValueRecord> records;
    std::string refusal;
    uint64_t order = 0;
    if (!ReadOwnFile(path, file, mostFileBytes, refusal) || !ParseValues(file, fingerprint, order, records)) return false;
    objects = static_cast<unsigned>(records.size());
    return true;
}

std::string DescribePlant(const std::string& plantName, KeptValues kept) {
    std::string text = plantName == builtInName
                           ? "cifsim: the built-in plant (CIFSIM_PLANT is not set and there is no cifsim.toml here)"
                           : "cifsim: plant " + plantName;
    switch (kept) {
    case KeptValues::Taken: return text + ", with the values written in earlier runs";
    case KeptValues::PlantChanged: return text + ", changed since values were last written: its own values are used";
    case KeptValues::Unreadable: return text + ", whose kept values cannot be read: its own values are used";
    default: return text;
    }
}

namespace {
uint64_t Hash(uint64_t hash, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Multiplication wraps at 64 bits by design. Changing the order of the two steps or the
    // constants would rename the values files and invalidate their fingerprints.
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * fnvPrime;
    return hash;
}

std::string AbsolutePlantPath(const std::string& plantName) {
    if (plantName == builtInName) return plantName;
#ifdef _WIN32
    char full[MAX_PATH];
    return _fullpath(full, plantName.c_str(), sizeof full) != nullptr ? full : plantName;
#else
    char full[PATH_MAX];
    // realpath needs an existing file; when it fails, the name is used as given.
    return realpath(plantName.c_str(), full) != nullptr ? full : plantName;
#endif
}

std::string Namespace() {
    std::string ns;
    const char* setting = std::getenv("CIFSIM_NAMESPACE");
    // Unsuitable characters are dropped, not replaced, as in the shared card's name: "ci run/7"
    // gives "cirun7".
    for (const char* c = setting ? setting : ""; *c != 0 && ns.size() < 64; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_') ns += *c;
    return ns;
}

bool MakeDirectories(const std::string& path) {
    // Makes each parent before its child. For "/a/b" the parts are "/a" at 2 and "/a/b" at 4;
    // starting at 1 keeps the leading slash from yielding an empty part.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/' && path[at] != '\\') continue;
        std::string part = path.substr(0, at);
        // A bare drive such as "C:" is not a directory to create.
        if (part.size() == 2 && part[1] == ':') continue;
#ifdef _WIN32
        _mkdir(part.c_str());
#else
        // The result is ignored because existing parents fail too; the check at the end decides.
        mkdir(part.c_str(), 0700);
#endif
    }
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// Every record is checked to lie inside the file before any is used.
bool ParseValues(const std::vector<uint8_t>& file, uint64_t& fingerprint, uint64_t& order,
                 std::vector<ValueRecord>& records) {
    size_t at = headerBytes;
    if (file.size() < at || std::memcmp(file.data(), fileMagic, sizeof fileMagic) != 0) return false;
    std::memcpy(&fingerprint, file.data() + sizeof fileMagic, sizeof fingerprint);
    std::memcpy(&order, file.data() + sizeof fileMagic + 8, sizeof order);
    uint32_t count = 0;
    std::memcpy(&count, file.data() + sizeof fileMagic + 16, sizeof count);
    for (uint32_t i = 0; i < count; ++i) {
        if (file.size() - at < 5) return false;
        ValueRecord record;
        record.cr = file[at];
        std::memcpy(&record.index, file.data() + at + 1, 2);
        std::memcpy(&record.byteSize, file.data() + at + 3, 2);
        at += 5;
        if (record.byteSize > objectValueBytes || file.size() - at < record.byteSize) return false;
        record.bytes = file.data() + at;
        at += record.byteSize;
        records.push_back(record);
    }
    return at == file.size();
}

bool HoldsLaterWrite(const std::string& path, uint64_t fingerprint, uint64_t order) {
    std::vector<uint8_t> file;
    std::string refusal;
    if (!ReadOwnFile(path, file, headerBytes, refusal) || file.size() < headerBytes ||
        std::memcmp(file.data(), fileMagic, sizeof fileMagic) != 0)
        return false;
    uint64_t itsFingerprint = 0, itsOrder = 0;
    std::memcpy(&itsFingerprint, file.data() + sizeof fileMagic, 8);
    std::memcpy(&itsOrder, file.data() + sizeof fileMagic + 8, 8);
    return itsFingerprint == fingerprint && itsOrder > order;
}

void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}
}  // namespace

}  // namespace cifsim
