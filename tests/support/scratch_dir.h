// A fresh temporary directory as the current one for the length of a test, so that the
// initialization file a test writes (or leaves out) is the only one the driver can find.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir() {
        char cwd[1024];
        if (getcwd(cwd, sizeof cwd) != nullptr) previous = cwd;
        char pattern[] = "/tmp/rarur-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
        path = pattern;
    }
    ~ScratchDir() {
        for (const std::string& file : written) std::remove(file.c_str());
        if (chdir(previous.c_str()) != 0) std::abort();
        rmdir(path.c_str());
    }
    void Write(const std::string& name, const std::string& content) {
        FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr) std::abort();
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        written.push_back(name);
    }

private:
    std::string previous;
    std::string path;
    std::vector<std::string> written;
};
