/*
 * Keeps a queue of messages in one file: a 32-byte header, then frames that are appended at the
 * end and given up from the front. In memory a deque holds the number, offset and size of each
 * kept frame, while the contents stay on disk until they are read by number. Opening rebuilds the
 * deque by walking the frames; appending makes room, writes the frame and then records it;
 * acknowledging removes records from the front. Removal only moves a count in the header, and the
 * space is won back later by truncating or by copying the kept frames to a new file. OpenStore
 * must succeed before the other calls that use the file, and nothing here locks, so callers must
 * not use one store from two threads at once.
 */
#include "host/zemhost/bridge/offline_store.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// The header: a magic text, how many frames at the file's start are no longer kept
// (acknowledged or dropped), the drop count, bdSeq.
constexpr char storeMagic[8] = {'Z', 'E', 'M', 'S', 'T', 'O', 'R', '1'};
// 8 bytes of magic and three 8-byte numbers: 8 + 3 * 8 = 32.
constexpr uint64_t headerBytes = 32;
constexpr uint32_t frameOverhead = 8;   // payload length and CRC-32 before each frame's body

bool WriteHeader(OfflineStore& store);
bool ReadFrames(OfflineStore& store, uint64_t skipFrames, std::string& why);
bool WriteAll(int fd, const void* data, size_t size, uint64_t offset);
bool ReadAll(int fd, void* data, size_t size, uint64_t offset);
void PutU64(unsigned char* at, uint64_t value);
uint64_t GetU64(const unsigned char* at);
uint32_t ComputeCrc32(const unsigned char* data, size_t size);
void DropOldest(OfflineStore& store);
bool Compact(OfflineStore& store, std::string& why);
}

// Any store still open in the object is closed and its state reset first, so numbers start at 0
// again and those from before the call mean nothing afterwards.
bool OpenStore(OfflineStore& store, const std::string& path, uint64_t limitBytes, std::string& why) {
    CloseStore(store);
    store = OfflineStore{};
    store.path = path;
    store.limitBytes = limitBytes;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
    // counts only when the file is created; an existing file keeps its own.
    store.fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (store.fd < 0) {
        why = "the store " + path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    fstat(store.fd, &st);
    if (static_cast<uint64_t>(st.st_size) < headerBytes) {
        // New (or cut short before its header was whole): starts empty.
        if (ftruncate(store.fd, 0) != 0 || !WriteHeader(store)) {
            why = "the store " + path + " cannot be written: " + std::strerror(errno);
            CloseStore(store);
            return false;
        }
        store.endOffset = headerBytes;
        return true;
    }
    unsigned char header[headerBytes];
    // Checked before this branch writes anything, so a longer file that does not start with the
    // magic keeps its contents.
    if (!ReadAll(store.fd, header, headerBytes, 0) || std::memcmp(header, storeMagic, sizeof storeMagic) != 0) {
        why = "the store " + path + " is not a bridge's store (it is left as it is)";
        CloseStore(store);
        return false;
    }
    // The three numbers stand at bytes 8, 16 and 24, in the order WriteHeader puts them.
    uint64_t skipFrames = GetU64(header + 8);
    store.dropped = GetU64(header + 16);
    store.bdSeq = GetU64(header + 24);
    return ReadFrames(store, skipFrames, why);
}

// Setting fd to -1 makes a second call do nothing. The records and counters stay in memory.
void CloseStore(OfflineStore& store) {
    if (store.fd >= 0) close(store.fd);
    store.fd = -1;
}

// Returns true also when the message itself was dropped for its size: droppedNow is then 1 and no
// number was used up. False means a file operation failed, with the reason in why.
bool AppendToStore(OfflineStore& store, const StoredMessage& message, uint64_t& droppedNow, std::string& why) {
    droppedNow = 0;
    // Frame: 4 bytes body length, 4 bytes CRC, then the body of 2 bytes topic length, topic and
    // payload. A topic of 10 bytes and a payload of 50 give a body of 62 and a frame of 70.
    std::vector<unsigned char> frame(frameOverhead + 2 + message.topic.size() + message.payload.size());
    uint32_t body = static_cast<uint32_t>(frame.size() - frameOverhead);
    unsigned char* p = frame.data() + frameOverhead;
    // Two bytes cover the longest topic MQTT allows, 65535 bytes; the payload needs no length,
    // being the rest of the body.
    p[0] = static_cast<unsigned char>(message.topic.size() >> 8);
    p[1] = static_cast<unsigned char>(message.topic.size());
    std::memcpy(p + 2, message.topic.data(), message.topic.size());
    std::memcpy(p + 2 + message.topic.size(), message.payload.data(), message.payload.size());
    uint32_t crc = ComputeCrc32(p, body);
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<unsigned char>(body >> (24 - 8 * i));
        frame[4 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    // The overhead counts too: with a limit of 100, a topic and payload of 95 bytes together make
    // a frame of 105 and do not fit. Tested before the loop below, which would otherwise empty the
    // store for a message that can never fit.
    if (frame.size() > store.limitBytes) {
        ++store.dropped;
        droppedNow = 1;
        WriteHeader(store);
        return true;
    }
    // Only kept frames count against the limit, not the header or dead space. A frame acknowledged
    // behind an unacknowledged one still counts.
    while (!store.records.empty() && store.liveBytes + frame.size() > store.limitBytes) {
        DropOldest(store);
        ++droppedNow;
    }
    // The dead space before the first kept frame is reclaimed once it outgrows the bound.
    uint64_t firstOffset = store.records.empty() ? store.endOffset : store.records.front().offset;
    // Dead space is thus at most the limit, and so are the kept frames with the new one: with a
    // limit of 1000 the file stays within 32 + 2000 bytes after an append.
    if (firstOffset - headerBytes > store.limitBytes && !Compact(store, why)) return false;
    if (store.records.empty() && store.endOffset > headerBytes) {
        if (ftruncate(store.fd, static_cast<off_t>(headerBytes)) != 0) {
            why = "the store " + store.path + " cannot be truncated: " + std::strerror(errno);
            return false;
        }
        store.endOffset = headerBytes;
        store.fileBase = store.nextNumber;
    }
    // The record and endOffset change only after the whole frame is written. After a failed write
    // the next append starts at the same offset and overwrites the partial frame.
    if (!WriteAll(store.fd, frame.data(), frame.size(), store.endOffset)) {
        why = "the store " + store.path + " cannot be written: " + std::strerror(errno);
        return false;
    }
    store.records.push_back(
        StoreRecord{store.nextNumber++, store.endOffset, static_cast<uint32_t>(frame.size()), false});
    store.endOffset += frame.size();
    store.liveBytes += frame.size();
    if (droppedNow > 0) WriteHeader(store);
    return true;
}

bool ReadStored(const OfflineStore& store, uint64_t number, StoredMessage& message) {
    if (store.records.empty() || number < store.records.front().number) return false;
    // Numbers in the deque are consecutive, as records join at the back and leave at the front, so
    // the difference is the index: with 40 in front, 43 is at index 3.
    uint64_t index = number - store.records.front().number;
    if (index >= store.records.size()) return false;
    const StoreRecord& record = store.records[index];
    std::vector<unsigned char> frame(record.bytes);
    if (!ReadAll(store.fd, frame.data(), frame.size(), record.offset)) return false;
    const unsigned char* p = frame.data() + frameOverhead;
    size_t topicBytes = static_cast<size_t>(p[0]) << 8 | p[1];
    // Keeps the payload's size below from wrapping round when the topic length read is larger than
    // the body. The CRC is not checked again here.
    if (2 + topicBytes > record.bytes - frameOverhead) return false;
    message.topic.assign(reinterpret_cast<const char*>(p + 2), topicBytes);
    message.payload.assign(reinterpret_cast<const char*>(p + 2 + topicBytes),
                           record.bytes - frameOverhead - 2 - topicBytes);
    return true;
}

// Acknowledgements may come in any order, but only a run at the front is released. With 5, 6 and 7
// kept, acknowledging 6 just marks it; acknowledging 5 then removes both. The mark is only in
// memory, so if the store is reopened before 5 is acknowledged, 6 is kept again as unacknowledged.
// Unknown numbers are ignored.
void AcknowledgeStored(OfflineStore& store, uint64_t number) {
    if (store.records.empty() || number < store.records.front().number) return;
    uint64_t index = number - store.records.front().number;
    if (index >= store.records.size()) return;
    store.records[index].acknowledged = true;
    bool moved = false;
    while (!store.records.empty() && store.records.front().acknowledged) {
        store.liveBytes -= store.records.front().bytes;
        store.records.pop_front();
        moved = true;
    }
    if (moved) WriteHeader(store);
}

// The value in memory changes even when the write fails; the result tells only whether the file
// has it.
bool SaveBdSeq(OfflineStore& store, uint64_t bdSeq) {
    store.bdSeq = bdSeq;
    return WriteHeader(store);
}

uint64_t CountStored(const OfflineStore& store) { return store.records.size(); }

// For an empty store this is the number the next append will get, so WriteHeader then counts every
// frame in the file as no longer kept.
uint64_t FirstStoredNumber(const OfflineStore& store) {
    return store.records.empty() ? store.nextNumber : store.records.front().number;
}

// Reads digits and at most one unit letter; bytes is left alone on false. 64M gives 64 * 1048576 =
// 67108864, while 64MB, a bare M and a sign are refused.
bool ParseByteSize(const std::string& text, uint64_t& bytes) {
    if (text.empty()) return false;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Up to this bound, value * 10 + 9 still fits in 64 bits, whatever the next digit is.
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (i == 0) return false;
    uint64_t unit = 1;
    if (i + 1 == text.size()) {
        // Clearing this bit turns a lower-case letter into its capital, so 64m reads as 64M.
        char c = static_cast<char>(text[i] & ~0x20);
        if (c == 'K')
            unit = 1ull << 10;
        else if (c == 'M')
            unit = 1ull << 20;
        else if (c == 'G')
            unit = 1ull << 30;
        else
            return false;
    } else if (i != text.size()) {
        return false;
    }
    // Dividing instead of multiplying finds an overflow before it happens.
    if (value == 0 || value > UINT64_MAX / unit) return false;
    bytes = value * unit;
    return true;
}

namespace {
// Overwrites the header in place from the state in memory, so callers must change that state
// first.
bool WriteHeader(OfflineStore& store) {
    unsigned char header[headerBytes];
    std::memcpy(header, storeMagic, sizeof storeMagic);
    // Numbers run on while the file's frames change, hence the difference: with fileBase 100 and
    // 103 the oldest kept, the first 3 frames are to be skipped.
    PutU64(header + 8, FirstStoredNumber(store) - store.fileBase);
    PutU64(header + 16, store.dropped);
    PutU64(header + 24, store.bdSeq);
    return WriteAll(store.fd, header, headerBytes, 0);
}

// The frames after the header, numbered from 0; the first skipFrames were acknowledged or
// dropped. A frame whose length or CRC does not hold ends the file there (a write cut short).
bool ReadFrames(OfflineStore& store, uint64_t skipFrames, std::string& why) {
    struct stat st {};
    fstat(store.fd, &st);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t offset = headerBytes;
    uint64_t number = 0;
    std::vector<unsigned char> frame;
    while (offset + frameOverhead <= size) {
        unsigned char head[frameOverhead];
        if (!ReadAll(store.fd, head, frameOverhead, offset)) break;
        uint32_t body = static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        uint32_t crc = static_cast<uint32_t>(head[4]) << 24 | head[5] << 16 | head[6] << 8 | head[7];
        // A body has at least its 2 bytes of topic length, so a tail filled with zeros, which
        // reads as length 0, also ends the walk. The size test comes before the buffer is enlarged
        // to a length that may be garbage.
        if (body < 2 || offset + frameOverhead + body > size) break;
        frame.resize(body);
        if (!ReadAll(store.fd, frame.data(), body, offset + frameOverhead) || ComputeCrc32(frame.data(), body) != crc)
            break;
        // Skipped frames are still checked and counted, because the numbers must match the frames'
        // places in the file, where fileBase is 0 after opening.
        if (number >= skipFrames) {
            store.records.push_back(StoreRecord{number, offset, body + frameOverhead, false});
            store.liveBytes += body + frameOverhead;
        }
        ++number;
        offset += frameOverhead + body;
    }
    store.endOffset = offset;
    store.nextNumber = number;
    // Cuts off what follows the last whole frame, so that the next append lands at the end of the
    // file with no old bytes behind it.
    if (offset < size && ftruncate(store.fd, static_cast<off_t>(offset)) != 0) {
        why = "the store " + store.path + " cannot be truncated: " + std::strerror(errno);
        return false;
    }
    while (store.liveBytes > store.limitBytes && !store.records.empty()) DropOldest(store);
    // The limit may be smaller than in the run that wrote the file. The header is written after
    // the drops so that it carries their new skip and drop counts.
    return WriteHeader(store);
}

// Rewrites the kept frames at the start of a new file and puts it in place of the old one.
bool Compact(OfflineStore& store, std::string& why) {
    std::string temporary = store.path + ".compact";
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = "the store " + store.path + " cannot be compacted: " + std::strerror(errno);
        return false;
    }
    uint64_t offset = headerBytes;
    std::vector<unsigned char> frame;
    bool ok = true;
    // The loop below overwrites the offsets even after a copy has failed, so the old ones are kept
    // for the way back.
    std::deque<StoreRecord> oldRecords = store.records;
    for (StoreRecord& record : store.records) {
        frame.resize(record.bytes);
        ok = ok && ReadAll(store.fd, frame.data(), frame.size(), record.offset) &&
             WriteAll(fd, frame.data(), frame.size(), offset);
        record.offset = offset;
        offset += record.bytes;
    }
    int old = store.fd;
    uint64_t oldBase = store.fileBase;
    // WriteHeader works through store.fd and store.fileBase, so both are switched before it is
    // called; the skip count then comes out as 0.
    store.fd = fd;
    store.fileBase = FirstStoredNumber(store);   // the first kept frame is the new file's first
    // The rename comes last, so that the store's path never names a file whose frames or header
    // are still to be written.
    ok = ok && WriteHeader(store) && rename(temporary.c_str(), store.path.c_str()) == 0;
    if (!ok) {
        why = "the store " + store.path + " cannot be compacted: " + std::strerror(errno);
        store.records = oldRecords;
        store.fileBase = oldBase;
        store.fd = old;
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    close(old);
    store.endOffset = offset;
    return true;
}

// The store must hold at least one record. The header is left to the caller, which can drop
// several and write once.
void DropOldest(OfflineStore& store) {
    store.liveBytes -= store.records.front().bytes;
    store.records.pop_front();
    ++store.dropped;
}

// pwrite may write less than asked, so the loop goes on with the rest. A result of 0 counts as
// failure, as it would otherwise loop for ever. The explicit offset leaves the descriptor's file
// position out of play.
bool WriteAll(int fd, const void* data, size_t size, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// The end of the file before size bytes are read is a failure, so callers never work on a
// half-filled buffer.
bool ReadAll(int fd, void* data, size_t size, uint64_t offset) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Highest byte first whatever the machine's own order: 258 ends in the bytes 1 and 2.
void PutU64(unsigned char* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

uint64_t GetU64(const unsigned char* at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | at[i];
    return value;
}

// The common reflected CRC-32, as in zlib, a bit at a time without a table; the text 123456789
// gives CBF43926. The frames on disk depend on it, so a change here would make ReadFrames reject
// existing stores' messages.
uint32_t ComputeCrc32(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 minus the lowest bit is all ones or 0, so the polynomial is applied only when the bit
        // shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
}
