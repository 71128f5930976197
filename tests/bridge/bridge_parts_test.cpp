// The bridge's smaller parts: broker URLs, store sizes, what counts as a change of a value,
// and which password files are taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include "host/zemhost/bridge/broker_address.h"
#include "host/zemhost/bridge/offline_store.h"
#include "host/zemhost/bridge/password_source.h"
#include "host/zemhost/bridge/sparkplug_metric.h"

namespace {
TEST(BrokerUrl, ReadsSchemeHostAndPort) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
    } cases[] = {
        {"mqtt://broker.plant", true, false, "broker.plant", 1883},
        {"mqtts://broker.plant", true, true, "broker.plant", 8883},
        {"mqtt://127.0.0.1:21883", true, false, "127.0.0.1", 21883},
        {"mqtts://[::1]:8884", true, true, "::1", 8884},
        {"mqtt://host/", true, false, "host", 1883},
        {"tcp://host:1883", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://host:0", false, false, "", 0},
        {"mqtt://host:65536", false, false, "", 0},
        {"mqtt://host:12ab", false, false, "", 0},
        {"mqtt://host:", false, false, "", 0},
        {"mqtt://user:secret@host", false, false, "", 0},
        {"mqtt://host/topic", false, false, "", 0},
    };
    for (const Case& c : cases) {
        BrokerAddress address;
        std::string why;
        EXPECT_EQ(ParseBrokerUrl(c.url, address, why), c.ok) << c.url << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.url;
            EXPECT_EQ(why.find("secret"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(address.tls, c.tls) << c.url;
        EXPECT_EQ(address.host, c.host) << c.url;
        EXPECT_EQ(address.port, c.port) << c.url;
    }
}

TEST(BrokerUrl, LoopbackOnlyWhenEveryAddressIs) {
    EXPECT_TRUE(IsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackHost("127.10.0.3"));
    EXPECT_TRUE(IsLoopbackHost("::1"));
    EXPECT_FALSE(IsLoopbackHost("192.0.2.1"));
    EXPECT_FALSE(IsLoopbackHost("::ffff:192.0.2.1"));
    EXPECT_FALSE(IsLoopbackHost("no-such-host.invalid"));
}

TEST(StoreSize, ReadsBytesWithAUnit) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t bytes;
    } cases[] = {{"100000", true, 100000},  {"512K", true, 512u << 10},
                 {"64M", true, 64u << 20},  {"1g", true, 1u << 30},
                 {"0", false, 0},           {"", false, 0},
                 {"M", false, 0},           {"10MB", false, 0},
                 {"-5", false, 0},          {"99999999999999999999", false, 0},
                 {"17179869184G", false, 0}};
    for (const Case& c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(ParseByteSize(c.text, bytes), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

MetricSample Number(double real) {
    MetricSample s;
    s.isNull = false;
    s.real = real;
    return s;
}

MetricSample Integer(int64_t value) {
    MetricSample s;
    s.isNull = false;
    s.integer = value;
    return s;
}

TEST(ReportByException, ChangesBeyondTheDeadbandOnly) {
    struct Case {
        MetricSample published, now;
        double deadband;
        bool changed;
        const char* what;
    } cases[] = {
        {Number(10.0), Number(10.0), 0, false, "same value"},
        {Number(10.0), Number(10.25), 0, true, "any change without deadband"},
        {Number(10.0), Number(10.5), 0.5, false, "a change of exactly the deadband"},
        {Number(10.0), Number(9.4), 0.5, true, "beyond the deadband, downwards"},
        {Integer(-3), Integer(-3), 0, false, "same integer"},
        {Integer(100), Integer(103), 5, false, "integer within its deadband"},
        {Integer(100), Integer(94), 5, true, "integer beyond its deadband"},
        {Number(1.0), TakeNullSample("no reply", 0), 0.5, true, "value to null"},
        {TakeNullSample("no reply", 0), Number(1.0), 5, true, "null to value"},
        {TakeNullSample("no reply", 0), TakeNullSample("no reply", 0), 0, false, "null stays null"},
        {TakeNullSample("no reply", 0), TakeNullSample("connection down", 0), 0, true, "another reason"},
        {Number(NAN), Number(NAN), 0, false, "NaN stays NaN"},
        {Number(1.0), Number(NAN), 100, true, "number to NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(HasChanged(c.published, c.now, c.deadband), c.changed) << c.what;
}

TEST(ReportByException, TextsChangeOnAnyDifference) {
    MetricSample a = Integer(0), b = Integer(0);
    a.text = "Line 1";
    b.text = "Line 2";
    EXPECT_TRUE(HasChanged(a, b, 1000));
    EXPECT_FALSE(HasChanged(a, a, 0));
}

class PasswordFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/bridge-password-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        unsetenv(bridgePasswordVariable);
    }
    void TearDown() override {
        unsetenv(bridgePasswordVariable);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Write(const std::string& name, const std::string& text, mode_t mode) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string dir;
};

TEST_F(PasswordFile, TakenFromAnOwnerOnlyFileOrTheEnvironment) {
    BridgeOptions options;
    std::string password, why;
    options.passwordFile = Write("pw", "s3cret\r\nsecond line\n", 0600);
    ASSERT_TRUE(ReadPassword(options, password, why)) << why;
    EXPECT_EQ(password, "s3cret");
    options.passwordFile.clear();
    setenv(bridgePasswordVariable, "from-env", 1);
    ASSERT_TRUE(ReadPassword(options, password, why)) << why;
    EXPECT_EQ(password, "from-env");
    unsetenv(bridgePasswordVariable);
    ASSERT_TRUE(ReadPassword(options, password, why));
    EXPECT_EQ(password, "");
}

TEST_F(PasswordFile, RefusedWhereOthersCouldReadIt) {
    struct Case {
        mode_t mode;
        const char* expected;
    } cases[] = {{0640, "group or others may read it"},
                 {0604, "group or others may read it"},
                 {0660, "group or others may read it"}};
    for (const Case& c : cases) {
        BridgeOptions options;
        options.passwordFile = Write("pw", "s3cret\n", c.mode);
        std::string password = "left over", why;
        EXPECT_FALSE(ReadPassword(options, password, why));
        EXPECT_NE(why.find(c.expected), std::string::npos) << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
        EXPECT_EQ(password, "");
    }
    BridgeOptions link;
    std::string target = Write("target", "s3cret\n", 0600);
    link.passwordFile = dir + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.passwordFile.c_str()), 0);
    std::string password, why;
    EXPECT_FALSE(ReadPassword(link, password, why));
    BridgeOptions directory;
    directory.passwordFile = dir;
    EXPECT_FALSE(ReadPassword(directory, password, why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    BridgeOptions both;
    both.passwordFile = target;
    setenv(bridgePasswordVariable, "from-env", 1);
    EXPECT_FALSE(ReadPassword(both, password, why));
}
}
