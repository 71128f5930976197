#include "host/zemhost/output/output_file.h"
#include "host/zemhost/output/timestamp.h"

namespace {
std::string TakeDay(int64_t millis);
bool OpenFileFor(OutputTarget& target, const std::string& day, std::string& why);
void WriteHeaderIfEmpty(OutputTarget& target);
}

bool OpenOutput(OutputTarget& target, const OutputSettings& settings, int64_t nowMillis, std::string& why) {
    target.settings = settings;
    if (settings.path.empty()) {
        target.file = stdout;
        return true;
    }
    return OpenFileFor(target, TakeDay(nowMillis), why);
}

void SetOutputHeader(OutputTarget& target, const std::string& header) {
    target.header = header;
    WriteHeaderIfEmpty(target);
}

FILE* SelectOutput(OutputTarget& target, int64_t nowMillis) {
    if (target.failed) return nullptr;
    if (!target.settings.daily || target.settings.path.empty()) return target.file;
    std::string day = TakeDay(nowMillis);
    if (day == target.day) return target.file;
    std::fclose(target.file);
    target.file = nullptr;
    if (!OpenFileFor(target, day, target.failure)) {
        target.failed = true;
        return nullptr;
    }
    WriteHeaderIfEmpty(target);
    return target.file;
}

void EmitRecord(OutputTarget& target, int64_t nowMillis, const std::string& text) {
    FILE* out = SelectOutput(target, nowMillis);
    if (!out) return;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

bool HasOutputFailed(const OutputTarget& target) { return target.failed || (target.file && std::ferror(target.file)); }

void CloseOutput(OutputTarget& target) {
    if (target.file && target.file != stdout) std::fclose(target.file);
    if (target.file == stdout) std::fflush(stdout);
    target.file = nullptr;
}

std::string FormDailyPath(const std::string& path, const std::string& day) {
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    // A dot that begins the file name (.csv) or sits in a directory is no extension.
    bool hasExtension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    if (!hasExtension) return path + "-" + day;
    return path.substr(0, dot) + "-" + day + path.substr(dot);
}

namespace {
std::string TakeDay(int64_t millis) { return FormatIsoTimestamp(millis).substr(0, 10); }

bool OpenFileFor(OutputTarget& target, const std::string& day, std::string& why) {
    std::string path = target.settings.daily ? FormDailyPath(target.settings.path, day) : target.settings.path;
    target.file = std::fopen(path.c_str(), target.settings.daily ? "ab" : "wb");
    if (!target.file) {
        why = "cannot open output file " + path;
        return false;
    }
    target.day = day;
    return true;
}

void WriteHeaderIfEmpty(OutputTarget& target) {
    if (!target.file || target.header.empty()) return;
    if (target.file != stdout) {
        std::fseek(target.file, 0, SEEK_END);
        if (std::ftell(target.file) > 0) return;
    }
    std::fputs(target.header.c_str(), target.file);
    std::fflush(target.file);
}
}
