#include "host/zemhost/output/output_file.h"
#include <cerrno>
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/output/timestamp.h"
#include "host/zemhost/platform/open_file.h"

namespace {
constexpr const char* standardOutputName = "standard output";
bool standardOutputFailureSaid = false;   // an output target on standard output took its failure

std::string TakeDay(int64_t millis);
bool OpenFileFor(OutputTarget& target, const std::string& day, std::string& why);
void WriteHeaderIfEmpty(OutputTarget& target);
bool TakeFailure(OutputTarget& target, int code);
size_t FindBaseStart(const std::string& path);
}

std::string CheckDailyPath(const std::string& path) {
    if (path.empty()) return "";
    if (path.back() == '/' || path.back() == '\\' || IsDirectory(path))
        return "--daily needs a file name to make the day files from, not the folder " + path +
               " (say --output " + path + (path.back() == '/' || path.back() == '\\' ? "" : "/") + "scan.csv)";
    size_t base = FindBaseStart(path);
    if (base == path.size() || path[base] == '.')
        return "--daily needs a file name with a base to make the day files from, not " + path;
    return "";
}

bool OpenOutput(OutputTarget& target, const OutputSettings& settings, int64_t nowMillis, std::string& why) {
    target.settings = settings;
    errno = 0;
    if (settings.path.empty()) {
        target.file = stdout;
        target.name = standardOutputName;
        // Standard output sent to a file (> or >>) is cut back to whole records as well.
        target.regular = IsRegularFile(stdout);
        target.wholeBytes = target.regular ? MeasureFile(stdout) : 0;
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
    if (!CloseOutput(target)) return nullptr;
    if (!OpenFileFor(target, day, target.failure)) {
        target.failed = true;
        return nullptr;
    }
    WriteHeaderIfEmpty(target);
    return target.failed ? nullptr : target.file;
}

bool EmitRecord(OutputTarget& target, int64_t nowMillis, const std::string& text) {
    if (!SelectOutput(target, nowMillis)) return false;
    return WriteOutput(target, text);
}

bool WriteOutput(OutputTarget& target, const std::string& text) {
    if (target.failed || !target.file) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), target.file) != text.size()) return TakeFailure(target, errno);
    return FlushOutput(target);
}

bool FlushOutput(OutputTarget& target) {
    if (target.failed || !target.file) return false;
    // A print since the last flush that failed left its error code, as the prints between two
    // flushes are all this file's; a failing flush gives its own.
    int printed = errno;
    errno = 0;
    if (std::fflush(target.file) != 0) return TakeFailure(target, errno ? errno : printed);
    if (std::ferror(target.file)) return TakeFailure(target, printed);
    if (target.regular && HasFileVanished(target.file)) {
        target.failed = true;
        target.failure = "cannot write " + target.name + ": it was removed while being written";
        return false;
    }
    // The file's size, not the stream's position: a file appended to (>>) starts at 0.
    if (target.regular) {
        const int64_t size = MeasureFile(target.file);
        if (size >= 0) target.wholeBytes = size;
    }
    return true;
}

bool HasOutputFailed(const OutputTarget& target) { return target.failed; }

bool CloseOutput(OutputTarget& target) {
    if (!target.file) return !target.failed || target.readerGone;
    FlushOutput(target);
    if (target.file != stdout) {
        errno = 0;
        if (std::fclose(target.file) != 0 && !target.failed) TakeFailure(target, errno);
    }
    target.file = nullptr;
    return !target.failed || target.readerGone;
}

int FinishOutput(OutputTarget& target, int status) {
    bool wasFailed = target.failed;
    if (CloseOutput(target)) return status;
    // A day file that could not be opened, or a write that failed, lost the records from then on.
    Complain(target.failure + (wasFailed ? "; the output ended there" : ""));
    return PickWorse(status, exitError);
}

int FinishStandardOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    int code = errno;
    if (IsClosedPipe(stdout, code) || standardOutputFailureSaid) return status;
    Complain(std::string("cannot write ") + standardOutputName +
             (code ? ": " + DescribeErrorCode(code) : " (the system did not say why)"));
    return PickWorse(status, exitError);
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
    errno = 0;
    target.file = std::fopen(path.c_str(), target.settings.daily ? "ab" : "wb");
    if (!target.file) {
        int code = errno;
        why = "cannot open output file " + path + (code ? ": " + DescribeErrorCode(code) : "");
        return false;
    }
    // Unbuffered, so that a record the disk could not take whole is cut away again and not
    // written once more, in part, when the file is closed.
    std::setvbuf(target.file, nullptr, _IONBF, 0);
    target.name = path;
    target.day = day;
    target.regular = IsRegularFile(target.file);
    const int64_t size = target.regular ? MeasureFile(target.file) : 0;
    target.wholeBytes = size > 0 ? size : 0;
    return true;
}

void WriteHeaderIfEmpty(OutputTarget& target) {
    if (!target.file || target.header.empty() || target.failed) return;
    if (target.file != stdout && target.wholeBytes > 0) return;
    WriteOutput(target, target.header);
}

// A reader of standard output that went away ends the output quietly; anything else is a
// failure that names the file and the reason, after the record cut short is taken away.
bool TakeFailure(OutputTarget& target, int code) {
    target.failed = true;
    if (target.file == stdout) standardOutputFailureSaid = true;
    if (target.file == stdout && IsClosedPipe(stdout, code)) {
        target.readerGone = true;
        return false;
    }
    target.failure = "cannot write " + target.name + (code ? ": " + DescribeErrorCode(code) : " (the system did not say why)");
    if (target.regular) CutFileTo(target.file, target.wholeBytes);
    std::clearerr(target.file);
    return false;
}

size_t FindBaseStart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}
}
