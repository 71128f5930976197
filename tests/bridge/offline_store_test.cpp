// The bridge's store on disk: order kept, oldest dropped and counted when full, acknowledged
// messages forgotten, everything (and bdSeq) found again by the next run, a frame cut short
// by a crash dropped, the file kept within about twice its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include "host/zemhost/bridge/offline_store.h"

namespace {
class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/bridge-store-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/store";
    }
    void TearDown() override {
        CloseStore(store);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void Append(const std::string& payload, uint64_t* droppedNow = nullptr) {
        uint64_t dropped = 0;
        std::string why;
        ASSERT_TRUE(AppendToStore(store, StoredMessage{"spBv1.0/g/DDATA/n/CR1", payload}, dropped, why)) << why;
        if (droppedNow) *droppedNow = dropped;
    }
    std::vector<std::string> Payloads() {
        std::vector<std::string> out;
        for (const StoreRecord& record : store.records) {
            StoredMessage message;
            EXPECT_TRUE(ReadStored(store, record.number, message));
            EXPECT_EQ(message.topic, "spBv1.0/g/DDATA/n/CR1");
            out.push_back(message.payload);
        }
        return out;
    }
    std::string dir, path;
    OfflineStore store;
};

TEST_F(StoreTest, KeepsOrderAndFindsItAgainAfterAReopen) {
    std::string why;
    ASSERT_TRUE(OpenStore(store, path, 1 << 20, why)) << why;
    for (int i = 0; i < 5; ++i) Append("message " + std::to_string(i));
    AcknowledgeStored(store, store.records[1].number);   // out of order: nothing forgotten yet
    EXPECT_EQ(CountStored(store), 5u);
    AcknowledgeStored(store, store.records[0].number);   // 0 and 1 go
    EXPECT_EQ(CountStored(store), 3u);
    ASSERT_TRUE(SaveBdSeq(store, 41));
    CloseStore(store);
    ASSERT_TRUE(OpenStore(store, path, 1 << 20, why)) << why;
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"message 2", "message 3", "message 4"}));
    EXPECT_EQ(store.bdSeq, 41u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, WhenFullDropsTheOldestAndCountsThemAcrossRuns) {
    std::string why;
    std::string payload(100, 'x');
    // Each frame: 8 bytes of framing, 2 of topic length, the topic (21) and the payload; the
    // payloads below are one character longer, so four of their frames do not fit in the bound.
    uint64_t frame = 8 + 2 + 21 + payload.size();
    ASSERT_TRUE(OpenStore(store, path, 4 * frame, why)) << why;
    uint64_t dropped = 0;
    for (int i = 0; i < 3; ++i) Append(payload + std::to_string(i), &dropped);
    EXPECT_EQ(dropped, 0u);
    Append(payload + "3", &dropped);
    EXPECT_EQ(dropped, 1u);
    Append(payload + "4", &dropped);
    EXPECT_EQ(dropped, 1u);
    std::vector<std::string> kept = Payloads();
    EXPECT_EQ(kept, (std::vector<std::string>{payload + "2", payload + "3", payload + "4"}));
    uint64_t droppedInAll = store.dropped;
    EXPECT_EQ(droppedInAll, 2u);
    CloseStore(store);
    ASSERT_TRUE(OpenStore(store, path, 4 * frame, why)) << why;
    EXPECT_EQ(store.dropped, droppedInAll);
    EXPECT_EQ(Payloads(), kept);
}

TEST_F(StoreTest, AMessageLargerThanTheStoreIsDroppedAndCounted) {
    std::string why;
    ASSERT_TRUE(OpenStore(store, path, 64, why)) << why;
    uint64_t dropped = 0;
    Append(std::string(100, 'y'), &dropped);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(store.dropped, 1u);
    EXPECT_EQ(CountStored(store), 0u);
}

TEST_F(StoreTest, AFrameCutShortAtTheEndIsDroppedTheRestKept) {
    std::string why;
    ASSERT_TRUE(OpenStore(store, path, 1 << 20, why)) << why;
    Append("first");
    Append("second");
    CloseStore(store);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(truncate(path.c_str(), st.st_size - 3), 0);   // the last write cut short
    ASSERT_TRUE(OpenStore(store, path, 1 << 20, why)) << why;
    EXPECT_EQ(Payloads(), std::vector<std::string>{"first"});
    Append("third");   // goes where the cut frame began
    CloseStore(store);
    ASSERT_TRUE(OpenStore(store, path, 1 << 20, why)) << why;
    EXPECT_EQ(Payloads(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(StoreTest, AFileOfAnotherKindIsRefusedAndLeftAlone) {
    { std::ofstream(path) << "not a store, some text that is longer than the header"; }
    std::string why;
    EXPECT_FALSE(OpenStore(store, path, 1 << 20, why));
    EXPECT_NE(why.find("not a bridge's store"), std::string::npos) << why;
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a store, some text that is longer than the header");
}

TEST_F(StoreTest, TheFileStaysNearItsBoundWhileMessagesComeAndGo) {
    std::string why;
    const uint64_t bound = 4096;
    ASSERT_TRUE(OpenStore(store, path, bound, why)) << why;
    // Always a few messages behind, as while the broker acknowledges: the file is never empty,
    // so only the compaction keeps it small.
    for (int i = 0; i < 2000; ++i) {
        Append("value " + std::to_string(i));
        if (CountStored(store) > 3) AcknowledgeStored(store, FirstStoredNumber(store));
    }
    // Compactions were needed: 2000 frames of about 40 bytes are twenty times the bound.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(static_cast<uint64_t>(st.st_size), 2 * bound + 32 + 64);
    std::vector<std::string> kept = Payloads();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.back(), "value 1999");
    CloseStore(store);
    ASSERT_TRUE(OpenStore(store, path, bound, why)) << why;
    EXPECT_EQ(Payloads(), kept);
}
}
