// zemhost: a command-line host for the driver. It loads the driver library, starts one
// instance, sets up and exchanges gates as the Talvor host would, and ends the instance.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include "host/zemhost/commands.h"
#include "host/zemhost/os_services.h"

namespace {
constexpr int32_t longestTimeoutMs = 3600000;   // the driver waits up to 30 times it for its mutex

int ReportUsageError(const CLI::App& app, const std::string& message);
int AddUsage(const CLI::App& app, int status);
int NoteInterruption(int status);
std::string FindCommandWord(int argc, char** argv);
bool NamesCommand(const CLI::App& app, const std::string& word);
std::string SuggestCommand(const CLI::App& app, const std::string& word);
size_t MeasureEditDistance(const std::string& a, const std::string& b);
}

int main(int argc, char** argv) {
    InstallInterruptFlag();
    CLI::App app{"zemhost: drive the RARUR PROFIBUS driver from the command line"};
    app.name("zemhost");
    app.fallthrough();
    app.require_subcommand(0, 1);
    app.footer("Exit status: 0 done, 1 a gate or call refused, 2 an error, 64 a usage error, 130 interrupted.\n"
               "Gates: ADDRESS[:TYPE][[COUNT]], e.g. A301005  A301005:uint16  BS0200040  AO00_SPEED:float\n"
               "       B601700:uint16[64]  $05commstate. TYPE is bool, int8, uint8, int16, uint16, int32,\n"
               "       uint32, float or string; an object-name gate (second character O) needs one.\n"
               "Options for every command, before or after it: -i N, --timeout MS, --log FILE, -q, --driver PATH.");

    HostOptions options;
    int timeoutMs = 0;
    app.add_option("--driver", options.driverPath, "driver library (default: the one beside zemhost)");
    app.add_option("-i,--instance", options.instance, "instance number, names RARURnn.INT")->capture_default_str();
    app.add_option("--timeout", timeoutMs, "mailbox timeout in ms, a multiple of 10 (default: the driver's 1000)");
    app.add_option("--log", options.log.file, "append the driver's log to FILE instead of standard error");
    app.add_flag("-q,--quiet", options.log.quiet, "hide the driver's log");

    CLI::App* info = app.add_subcommand("info", "show the driver's name, banner and area size");

    std::vector<std::string> readGates;
    CLI::App* read = app.add_subcommand("read", "read gates");
    read->add_option("gates", readGates, "GATE...")->required();

    std::vector<std::string> writeGates;
    CLI::App* write = app.add_subcommand("write", "write gates, then print what was written");
    write->add_option("assignments", writeGates, "GATE=VALUE... (blocks: 1,2,3)")->required();

    ScanOptions scan;
    std::string format = "table";
    CLI::App* scanCommand = app.add_subcommand("scan", "read a gate list every interval");
    scanCommand->add_option("gates", scan.gateList, "CSV gate list: name,address,type,count")->required();
    scanCommand->add_option("--interval", scan.intervalMs, "ms between cycles")->capture_default_str()
        ->check(CLI::Range(0, 86400000));
    scanCommand->add_option("--cycles", scan.cycles, "number of cycles (default: until Ctrl-C)")
        ->check(CLI::Range(1, 1000000000));
    scanCommand->add_option("--write", scan.writes, "NAME=VALUE written after the first cycle");
    scanCommand->add_option("--format", format, "table, csv or jsonl")->capture_default_str()
        ->check(CLI::IsMember({"table", "csv", "jsonl"}));

    int warmCr = 0;
    CLI::App* warm = app.add_subcommand("warmstart", "restart the connection to one station");
    warm->add_option("cr", warmCr, "the station's CR")->required()->check(CLI::Range(1, 99));

    std::vector<int> stateCrs;
    CLI::App* state = app.add_subcommand("state", "show the connection state of CRs");
    state->add_option("crs", stateCrs, "CRs (default: those of RARURnn.INT)")->check(CLI::Range(0, 99));

    // Left to the parser, a mistyped command shows as "arguments were not expected", with the
    // gates listed before it.
    std::string word = FindCommandWord(argc, argv);
    if (!word.empty() && !NamesCommand(app, word))
        return ReportUsageError(app, "unknown command '" + word + "'" + SuggestCommand(app, word));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return ReportUsageError(app, e.what());
    }
    if (timeoutMs < 0 || timeoutMs % 10 != 0 || timeoutMs > longestTimeoutMs)
        return ReportUsageError(app, "--timeout must be a multiple of 10 from 0 to " + std::to_string(longestTimeoutMs));
    options.timeoutMs = timeoutMs;
    if (options.instance < 0 || options.instance > 99)
        return ReportUsageError(app, "the instance number must lie from 0 to 99");

    std::string why;
    if (info->parsed()) return RunInfo(options);
    if (read->parsed()) {
        if (!CheckGateTexts(readGates, false, why)) return ReportUsageError(app, why);
        return NoteInterruption(RunRead(options, readGates));
    }
    if (write->parsed()) {
        if (!CheckGateTexts(writeGates, true, why)) return ReportUsageError(app, why);
        return AddUsage(app, NoteInterruption(RunWrite(options, writeGates)));
    }
    if (scanCommand->parsed()) {
        scan.format = format == "csv" ? ScanFormat::Csv : format == "jsonl" ? ScanFormat::Jsonl : ScanFormat::Table;
        return AddUsage(app, NoteInterruption(RunScan(options, scan)));
    }
    if (warm->parsed()) return NoteInterruption(RunWarmStart(options, warmCr));
    if (state->parsed()) return NoteInterruption(RunState(options, stateCrs));
    return ReportUsageError(app, "no command given (info, read, write, scan, warmstart, state)");
}

namespace {
// The help of the command given, or of zemhost itself.
int ReportUsageError(const CLI::App& app, const std::string& message) {
    std::fprintf(stderr, "zemhost: %s\n\n%s", message.c_str(), app.help().c_str());
    return exitUsage;
}

// A value or a gate list is judged only once the driver has set its gates up; when one was
// not usable, the command's usage follows the messages that named it.
int AddUsage(const CLI::App& app, int status) {
    if (status == exitUsage) std::fprintf(stderr, "\n%s", app.help().c_str());
    return status;
}

// Without a word the user sees a status of 130 and part of the output, and may take the
// missing part for a fault.
int NoteInterruption(int status) {
    if (status == exitInterrupted) Complain("interrupted: the rest was not done; the instance was ended");
    return status;
}

// The first word that is neither an option nor the value of one of zemhost's own options.
std::string FindCommandWord(int argc, char** argv) {
    static const char* const withValue[] = {"--driver", "-i", "--instance", "--timeout", "--log"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
        if (arg.empty() || arg[0] != '-') return arg;
        for (const char* option : withValue)
            if (arg == option) ++i;
    }
    return "";
}

bool NamesCommand(const CLI::App& app, const std::string& word) {
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->get_name() == word) return true;
    return false;
}

std::string SuggestCommand(const CLI::App& app, const std::string& word) {
    std::string names, best;
    size_t bestDistance = 3;   // farther than two edits is no longer a typo
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + command->get_name();
        size_t distance = MeasureEditDistance(word, command->get_name());
        if (distance < bestDistance) bestDistance = distance, best = command->get_name();
    }
    return best.empty() ? " (" + names + ")" : "; did you mean '" + best + "'? (" + names + ")";
}

size_t MeasureEditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}
}
