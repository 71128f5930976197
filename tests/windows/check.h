// A small test runner for the Windows programs: GoogleTest cannot be built with the win32
// thread model of the cross compiler (it needs std::mutex), so each program lists its cases,
// runs them in order and ends with "N passed, N failed" and a non-zero exit on a failure.
#pragma once
#include <cstdio>

struct TestCase {
    const char* name;
    void (*run)();
};

inline int& FailedChecks() {
    static int failed = 0;
    return failed;
}

#define EXPECT(condition)                                                              \
    do {                                                                               \
        if (!(condition)) {                                                            \
            ++FailedChecks();                                                          \
            std::printf("  %s:%d: expected %s\n", __FILE__, __LINE__, #condition);     \
        }                                                                              \
    } while (0)

#define EXPECT_EQ_INT(expected, actual)                                                \
    do {                                                                               \
        long long e_ = static_cast<long long>(expected);                              \
        long long a_ = static_cast<long long>(actual);                                \
        if (e_ != a_) {                                                                \
            ++FailedChecks();                                                          \
            std::printf("  %s:%d: expected %s == %lld, got %lld\n", __FILE__, __LINE__, \
                        #actual, e_, a_);                                              \
        }                                                                              \
    } while (0)

template <int N>
int RunCases(const TestCase (&cases)[N]) {
    int passed = 0;
    int failed = 0;
    for (const TestCase& testCase : cases) {
        std::printf("[ RUN  ] %s\n", testCase.name);
        std::fflush(stdout);
        int before = FailedChecks();
        testCase.run();
        bool ok = FailedChecks() == before;
        std::printf("[ %s ] %s\n", ok ? " OK " : "FAIL", testCase.name);
        std::fflush(stdout);
        ok ? ++passed : ++failed;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
