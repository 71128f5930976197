// The bridge's queue of data messages on disk: every data message is written here before it is
// sent, and leaves only when the broker has acknowledged it, so that neither a broker that is
// away nor a bridge that is killed loses one. Bounded: when a new message does not fit, the
// oldest are dropped and counted (the count is kept in the file, across runs). The file also
// keeps the node's birth/death sequence number, which a new run must carry on.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

struct StoredMessage {
    std::string topic;
    std::string payload;
};

struct StoreRecord {
    uint64_t number = 0;   // counts the messages appended since the store was opened
    uint64_t offset = 0;   // where its frame starts
    uint32_t bytes = 0;    // its frame's size
    bool acknowledged = false;
};

struct OfflineStore {
    int fd = -1;
    std::string path;
    uint64_t limitBytes = 0;
    uint64_t liveBytes = 0;   // frames still kept
    uint64_t endOffset = 0;   // where the next frame goes
    uint64_t nextNumber = 0;
    uint64_t fileBase = 0;             // the number of the first frame in the file
    uint64_t dropped = 0;              // dropped for lack of room, in this file's life
    uint64_t bdSeq = 0;                // the next birth/death sequence number to use
    std::deque<StoreRecord> records;   // oldest first
};

// Opens or creates the file (owner-only), taking what a former run left: its messages (a
// frame cut short by a crash at the end is dropped), the drop count and the sequence number.
bool OpenStore(OfflineStore& store, const std::string& path, uint64_t limitBytes, std::string& why);
void CloseStore(OfflineStore& store);
// Appends one message, dropping the oldest ones while it would not fit; droppedNow says how
// many went. A message larger than the whole store is itself dropped.
bool AppendToStore(OfflineStore& store, const StoredMessage& message, uint64_t& droppedNow, std::string& why);
// Reads the message with the given number; false when it is no longer kept.
bool ReadStored(const OfflineStore& store, uint64_t number, StoredMessage& message);
// The broker acknowledged it: the store forgets every message up to the first unacknowledged.
void AcknowledgeStored(OfflineStore& store, uint64_t number);
// Keeps the next birth/death sequence number in the file.
bool SaveBdSeq(OfflineStore& store, uint64_t bdSeq);
uint64_t CountStored(const OfflineStore& store);
uint64_t FirstStoredNumber(const OfflineStore& store);
// Reads a size such as 64M, 512K, 1G or 100000 (bytes); false on anything else or 0.
bool ParseByteSize(const std::string& text, uint64_t& bytes);
