// zemhost: a command-line host for the driver. It loads the driver library, starts one
// instance, sets up and exchanges gates as the Talvor host would, and ends the instance.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include "host/zemhost/bridge/bridge_command.h"
#include "host/zemhost/monitor/command_monitor.h"
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/commands/nearest_word.h"
#include "host/zemhost/driver/failure_reason.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/platform/library_file.h"

namespace {
// One hour; 30 times that is 108,000,000 ms, which still fits an int32_t.
constexpr int32_t longestTimeoutMs = 3600000;   // the driver waits up to 30 times it for its mutex
constexpr int parsedFine = -1;                   // not an exit status: go on with the command

// What the command line sets, and its commands, to see which one was given.
struct CommandLine {
    // The parser keeps references to the fields below and writes into them while it parses, so a
    // CommandLine must stay where it is, neither copied nor moved, once its options are defined.
    CLI::App app{"zemhost: drive the RARUR PROFIBUS driver from the command line"};
    HostOptions options;
    // Held apart from options.timeoutMs until ParseCommandLine has checked it; it stays 0 when
    // --timeout is not given.
    int timeoutMs = 0;
    bool verbose = false;
    bool version = false;

    // The CLI::App pointers belong to app. They are null until DefineCommands sets them, and
    // RunCommand then asks each whether it was parsed.
    CLI::App* info = nullptr;
    ListOptions infoList;
    // Formats stay text through the parse, since the help shows this initial value as the default;
    // RunCommand turns them into a ScanFormat.
    std::string infoFormat = "table";
    CLI::App* read = nullptr;
    std::vector<std::string> readGates;
    ListOptions readList;
    std::string readFormat = "table";
    CLI::App* write = nullptr;
    std::vector<std::string> writeGates;
    bool writeVerify = false;
    CLI::App* scan = nullptr;
    ScanOptions scanOptions;
    std::string scanFormat = "table";
    CLI::App* warm = nullptr;
    int warmCr = 0;
    CLI::App* state = nullptr;
    std::vector<int> stateCrs;
    std::vector<std::string> probeGates;
    ListOptions stateList;
    std::string stateFormat = "table";
    CLI::App* shell = nullptr;
    ShellOptions shellOptions;
    // The shell's records have no table form, so its default differs from that of the other
    // commands.
    std::string shellFormat = "csv";
    CLI::App* plot = nullptr;
    PlotOptions plotOptions;
    CLI::App* check = nullptr;
    CLI::App* monitor = nullptr;
    MonitorOptions monitorOptions;
    CLI::App* bridge = nullptr;
    BridgeOptions bridgeOptions;
};

void DefineHostOptions(CommandLine& line);
void DefineCommands(CommandLine& line);
int ParseCommandLine(CommandLine& line, int argc, char** argv);
int RunCommand(CommandLine& line);
int ReportUsageError(const std::string& command, const std::string& message);
int AddHint(const std::string& command, int status);
int NoteInterruption(int status);
std::string FindCommandWord(const CLI::App& app, int argc, char** argv, std::string& unknownOption);
bool TakesValue(const CLI::App& app, const std::string& name);
std::string NameParsedCommand(const CLI::App& app);
void AddOutputOptions(CLI::App* command, std::string& format, OutputSettings& output, bool scanForms);
ScanFormat ChooseFormat(const std::string& format);
bool NamesCommand(const CLI::App& app, const std::string& word);
std::string SuggestCommand(const CLI::App& app, const std::string& word);
std::string FindUnknownOption(const CLI::App& app, int argc, char** argv);
std::string SuggestOption(const CLI::App& app, const std::string& option);
std::vector<std::string> ListOptionNames(const CLI::App& app);
}

int main(int argc, char** argv) {
#ifdef _WIN32
    // zemhost.exe run by itself to load a library where a crash of the loader harms no one.
    if (argc == 3 && std::string(argv[1]) == loadProbeArgument) return RunLoadProbe(argv[2]);
#endif
    // Installed before anything that takes time, so that an interrupt during a command finds the
    // flag in place.
    InstallInterruptFlag();
    CommandLine line;
    // The order of the next three calls matters: the commands inherit settings made on app, so
    // those must stand before the commands are added, and both must be defined before the parse.
    DefineHostOptions(line);
    DefineCommands(line);
    const int status = ParseCommandLine(line, argc, argv);
    // Usage errors and help end here, before any driver is loaded.
    if (status != parsedFine) return status;
    return FinishStandardOutput(RunCommand(line));
}

namespace {
// zemhost's own options, which stand before or after the command.
void DefineHostOptions(CommandLine& line) {
    CLI::App& app = line.app;
    // A fixed name, so that the usage text does not depend on how the program was called in
    // argv[0].
    app.name("zemhost");
    // Lets a command hand an option it does not know to app, so 'read A301005 -i 2' sets the
    // instance just as '-i 2 read A301005' does. Commands take this setting over when they are
    // created.
    app.fallthrough();
    // No command at all is allowed, because --version stands alone; RunCommand deals with the case
    // where neither was given. Two commands in one call are not accepted.
    app.require_subcommand(0, 1);
    // Kept within 80 columns, the width of the consoles it is read on.
    app.footer("Exit status: 0 done, 1 a gate or call refused, 2 an error, 64 a usage error,\n"
               "             130 interrupted.\n"
               "Gates: ADDRESS[:TYPE][[COUNT]], e.g. A301005  A301005:uint16  BS0200040\n"
               "       AO00_SPEED:float  B601700:uint16[64]  $05commstate. TYPE is bool, int8,\n"
               "       uint8, int16, uint16, int32, uint32, float or string; an object-name\n"
               "       gate (second character O) needs one.\n"
               "Options for every command, before or after it: -i N, --timeout MS,\n"
               "       --log FILE, -q, -v, --driver PATH.\n"
               "Run 'zemhost COMMAND --help' for a command's options; man zemhost.");
    HostOptions& options = line.options;
    app.add_option("--driver", options.driverPath, "driver library (default: the one beside zemhost)")
        ->option_text("PATH");
    // The range of 0 to 99 is checked in ParseCommandLine, not here.
    app.add_option("-i,--instance", options.instance, "instance number, names RARURnn.INT")->capture_default_str()
        ->option_text("N (1)");
    // The parser checks just that this is an integer; the limits and the multiple of 10 are
    // checked in ParseCommandLine.
    app.add_option("--timeout", line.timeoutMs, "mailbox timeout, a multiple of 10 (default 1000)")->option_text("MS");
    app.add_option("--log", options.log.file, "append the driver's log to FILE, not stderr")->option_text("FILE");
    app.add_flag("-q,--quiet", options.log.quiet, "hide the driver's log");
    app.add_flag("-v,--verbose", line.verbose, "add the driver's own line to every reason");
    app.add_flag("--version", line.version, "show zemhost's and the driver's version");
}

// Adds the commands and binds their options to the fields of line. Ranges and word lists given
// with check() are enforced during the parse, so a value outside them ends as a usage error before
// RunCommand. The order of the calls is also the order in which SuggestCommand lists the commands.
void DefineCommands(CommandLine& line) {
    CLI::App& app = line.app;
    line.info = app.add_subcommand("info", "show the driver's name, banner and area size");
    AddOutputOptions(line.info, line.infoFormat, line.infoList.output, false);

    line.read = app.add_subcommand("read", "read gates");
    line.read->add_option("gates", line.readGates, "gates to read, e.g. A301100 AO00_SPEED:float")->required()
        ->option_text("GATE ...");
    AddOutputOptions(line.read, line.readFormat, line.readList.output, false);

    line.write = app.add_subcommand("write", "write gates, then print what was written");
    line.write->add_option("assignments", line.writeGates, "GATE=VALUE... (blocks: 1,2,3)")->required()
        ->option_text("GATE=VALUE ...");
    line.write->add_flag("--verify", line.writeVerify, "read each gate back and report a value it did not keep");

    ScanOptions& scan = line.scanOptions;
    CLI::App* scanCommand = line.scan = app.add_subcommand("scan", "read a gate list every interval");
    scanCommand->add_option("gates", scan.gateList, "CSV gate list: name,address,type,count")->required()
        ->option_text("GATES.csv");
    // From 0 to one day: 24 times 3,600,000 ms.
    scanCommand->add_option("--interval", scan.intervalMs, "ms between cycles")->capture_default_str()
        ->check(CLI::Range(0, 86400000))->option_text("MS (1000)");
    scanCommand->add_option("--cycles", scan.cycles, "number of cycles (default: until Ctrl-C)")
        ->check(CLI::Range(1, 1000000000))->option_text("N");
    scanCommand->add_option("--write", scan.writes, "written after the first cycle; may be repeated")
        ->option_text("NAME=VALUE");
    // The last argument adds the wide form and --daily, which the other callers of
    // AddOutputOptions do without.
    AddOutputOptions(scanCommand, line.scanFormat, scan.output, true);

    scanCommand->add_flag("--skip-failed-cr", scan.skipFailedCr,
                          "after a gate of a CR failed, skip the CR's other gates for the rest of the cycle");

    line.warm = app.add_subcommand("warmstart", "restart the connection to one station");
    // Starts at 1, whereas the state command below also takes CR 0.
    line.warm->add_option("cr", line.warmCr, "the station's CR")->required()->check(CLI::Range(1, 99))->option_text("CR");

    CLI::App* state = line.state = app.add_subcommand("state", "show the connection state of CRs");
    // The range applies to each CR in the list, and an empty list is allowed.
    state->add_option("crs", line.stateCrs, "CRs (default: those of RARURnn.INT)")->check(CLI::Range(0, 99))
        ->option_text("CR ...");
    state->add_option("--probe", line.probeGates, "a gate whose read shows its CR's station answers; may be repeated")
        ->option_text("GATE");
    AddOutputOptions(state, line.stateFormat, line.stateList.output, false);

    line.shell = app.add_subcommand("shell", "one instance, commands typed or read from standard input");
    line.shell->add_option("-o,--output", line.shellOptions.output.path,
                           "also record every read, write and watch cycle to FILE, as scan's records")
        ->option_text("FILE");
    line.shell->add_flag("--daily", line.shellOptions.output.daily, "with --output: a file per UTC day");
    // Defined here rather than through AddOutputOptions, which would offer the table form too.
    line.shell->add_option("--format", line.shellFormat, "the records' form")->capture_default_str()
        ->check(CLI::IsMember({"csv", "jsonl"}))->option_text("csv|jsonl");

    PlotOptions& plot = line.plotOptions;
    CLI::App* plotCommand = line.plot = app.add_subcommand("plot", "draw a scan's CSV as a trend picture (with gnuplot)");
    plotCommand->add_option("scan", plot.scanFile, "CSV that scan wrote (wide or records)")->required()
        ->option_text("SCAN.csv");
    plotCommand->add_option("-o,--output", plot.imageFile, "the picture to write")->required()
        ->option_text("IMAGE.png|IMAGE.svg");
    plotCommand->add_option("--gnuplot", plot.gnuplot, "the gnuplot program")->capture_default_str()->option_text("PATH");
    plotCommand->add_option("--width", plot.width, "picture width")->capture_default_str()
        ->check(CLI::Range(300, 10000))->option_text("PX");
    plotCommand->add_option("--panel-height", plot.panelHeight, "height of each gate's panel")->capture_default_str()
        ->check(CLI::Range(60, 2000))->option_text("PX");
    // Each --gates takes one argument. Without the last call a list option would go on taking
    // words, and in '--gates a,b SCAN.csv' the file would be read as another gate.
    plotCommand->add_option("--gates", plot.gates, "the gates to draw, in order (\"a, b\" for a comma)")
        ->option_text("NAME,...")->allow_extra_args(false);
    plotCommand->add_option("--from", plot.from, "start of the time window, UTC (see below)")
        ->option_text("TIME");
    plotCommand->add_option("--to", plot.to, "end of the time window, UTC")->option_text("TIME");
    plotCommand->add_option("--gate-list", plot.gateList, "gate list whose unit column labels the panels")
        ->option_text("GATES.csv");
    // The command reads a file and starts gnuplot: the gate syntax and the driver's options do
    // not apply to it.
    plotCommand->footer("Exit status: 0 done, 2 an error, 64 a usage error, 130 interrupted.\n"
                        "SCAN.csv is what 'zemhost scan --format wide' or '--format csv' wrote.\n"
                        "TIME: 2024-05-01T12:00:00Z, 2024-05-01 12:00, or 12:00 on the day of the\n"
                        "      first reading.");

    line.check = app.add_subcommand("check", "load the card library and the driver as a host would; report");

    // These two commands are defined beside their own code; the pointers returned let RunCommand
    // recognise them like the rest.
    line.monitor = AddMonitorCommand(app, line.monitorOptions);
    line.bridge = AddBridgeCommand(app, line.bridgeOptions);
}

// parsedFine, or the exit status of a usage error or of the help asked for.
int ParseCommandLine(CommandLine& line, int argc, char** argv) {
    CLI::App& app = line.app;
    // Left to the parser, a mistyped command shows as "arguments were not expected", with the
    // gates listed before it.
    std::string unknownOption;
    std::string word = FindCommandWord(app, argc, argv, unknownOption);
    // Before the command only zemhost's own options stand; a typo there would otherwise make
    // its value the command, as in "unknown command '100'" for --timout 100.
    if (!unknownOption.empty())
        return ReportUsageError("", "unknown option '" + unknownOption + "'" + SuggestOption(app, unknownOption));
    // An empty word means that no command was given, as with --version or --help alone; that is
    // left to the parser and RunCommand.
    if (!word.empty() && !NamesCommand(app, word))
        return ReportUsageError("", "unknown command '" + word + "'" + SuggestCommand(app, word));
    try {
        // Help requests arrive as exceptions too. All the types caught below derive from
        // CLI::ParseError, so its handler must stay last or it would report a request for help as
        // a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Prints the help and returns 0, so asking for help counts as success.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError& e) {
        // Words were left over. If one of them is an option that no command has, naming it says
        // more than the parser's list; otherwise the parser's own message is used.
        std::string option = FindUnknownOption(app, argc, argv);
        return ReportUsageError(NameParsedCommand(app), option.empty() ? e.what() : "unknown option '" + option + "'" +
                                                                                  SuggestOption(app, option));
    } catch (const CLI::ParseError& e) {
        return ReportUsageError(NameParsedCommand(app), e.what());
    }
    // From here the parse has succeeded; the name serves the hint under each message and is empty
    // without a command.
    std::string command = NameParsedCommand(app);
    // Both ends are allowed: 0 and 3600000 pass, 1005 and 3600010 do not.
    if (line.timeoutMs < 0 || line.timeoutMs % 10 != 0 || line.timeoutMs > longestTimeoutMs)
        return ReportUsageError(command, "--timeout must be a multiple of 10 from 0 to " + std::to_string(longestTimeoutMs));
    line.options.timeoutMs = line.timeoutMs;
    // Two digits at most, as the nn in RARURnn.INT has room for.
    if (line.options.instance < 0 || line.options.instance > 99)
        return ReportUsageError(command, "the instance number must lie from 0 to 99");
    if (line.scanOptions.output.daily && line.scanOptions.output.path.empty())
        return ReportUsageError(command, "--daily needs --output FILE, the name the day files are made from");
    // CheckDailyPath gives the reason why day files cannot be named after the path, or an empty
    // text when they can.
    if (line.scanOptions.output.daily && !CheckDailyPath(line.scanOptions.output.path).empty())
        return ReportUsageError(command, CheckDailyPath(line.scanOptions.output.path));
    return parsedFine;
}

// Runs the one command that was parsed and returns its exit status. Formats are converted just
// before the call that needs them. NoteInterruption and AddHint hand the status back unchanged and
// each speaks up for a different one, so nesting them prints at most one of the two lines.
int RunCommand(CommandLine& line) {
    // Must come before the commands, whose reasons show the driver's own line when -v is given.
    ShowDriverLines(line.verbose);
    const HostOptions& options = line.options;
    const std::string command = NameParsedCommand(line.app);
    std::string why;
    // Comes before the commands, so '--version read A301005' shows the versions and reads nothing.
    if (line.version) return RunVersion(options);
    if (line.info->parsed()) {
        line.infoList.format = ChooseFormat(line.infoFormat);
        return RunInfo(options, line.infoList);
    }
    if (line.check->parsed()) return RunCheck(options);
    if (line.read->parsed()) {
        // A mistyped gate is refused here, before the driver is loaded and an instance started.
        // The flag is false for plain gates and true for the GATE=VALUE texts of write.
        if (!CheckGateTexts(line.readGates, false, why)) return ReportUsageError(command, why);
        line.readList.format = ChooseFormat(line.readFormat);
        return NoteInterruption(RunRead(options, line.readGates, line.readList));
    }
    if (line.write->parsed()) {
        if (!CheckGateTexts(line.writeGates, true, why)) return ReportUsageError(command, why);
        // The hint is added for write, scan and bridge, which can still return a usage status
        // after they have begun.
        return AddHint(command, NoteInterruption(RunWrite(options, line.writeGates, line.writeVerify)));
    }
    if (line.scan->parsed()) {
        line.scanOptions.format = ChooseFormat(line.scanFormat);
        return AddHint(command, NoteInterruption(RunScan(options, line.scanOptions)));
    }
    if (line.warm->parsed()) return NoteInterruption(RunWarmStart(options, line.warmCr));
    if (line.state->parsed()) {
        line.stateList.format = ChooseFormat(line.stateFormat);
        return NoteInterruption(RunState(options, line.stateCrs, line.probeGates, line.stateList));
    }
    if (line.shell->parsed()) {
        line.shellOptions.format = ChooseFormat(line.shellFormat);
        return RunShell(options, line.shellOptions);
    }
    // Plot takes none of the host options, as it works on a file and not on the driver.
    if (line.plot->parsed()) return RunPlot(line.plotOptions);
    // Monitor gets just the instance number: it reads the counters of an instance that another
    // process runs, so timeout, log and driver path have no part in it.
    if (line.monitor->parsed()) return RunMonitor(options.instance, line.monitorOptions);
    if (line.bridge->parsed()) return AddHint(command, NoteInterruption(RunBridge(options, line.bridgeOptions)));
    // Without a command the whole usage is what the user asks for.
    std::fprintf(stderr,
                 "zemhost: no command given (info, read, write, scan, warmstart, state, shell, plot, check, monitor, bridge)\n\n%s",
                 line.app.help().c_str());
    // Returned without AddHint, since the whole usage has just been printed.
    return exitUsage;
}
}

namespace {
// One line with the message and one with where the usage is: the whole usage after every
// mistyped value would push the message off the screen.
int ReportUsageError(const std::string& command, const std::string& message) {
    // Goes to the error stream, so that redirected records are not mixed with messages.
    std::fprintf(stderr, "zemhost: %s\n", message.c_str());
    return AddHint(command, exitUsage);
}

// A value or a gate list is judged only once the driver has set its gates up; when one was
// not usable, the hint follows the messages that named it.
int AddHint(const std::string& command, int status) {
    // Every other status passes through silently, which is why a command's result can be wrapped
    // in this call without a test.
    if (status != exitUsage) return status;
    // With a command the hint names that command's help, such as 'zemhost read --help'; without
    // one it names the general help.
    std::string help = command.empty() ? "zemhost --help" : "zemhost " + command + " --help";
    std::fprintf(stderr, "zemhost: see '%s' for the usage\n", help.c_str());
    return status;
}

// Without a word the user sees a status of 130 and part of the output, and may take the
// missing part for a fault.
int NoteInterruption(int status) {
    if (status == exitInterrupted) Complain("interrupted: the rest was not done; the instance was ended");
    return status;
}

// The first word that is neither an option nor the value of one of zemhost's own options; an
// option before it that zemhost does not have is handed back in unknownOption.
std::string FindCommandWord(const CLI::App& app, int argc, char** argv, std::string& unknownOption) {
    // Holds the names with their dashes, as they are typed: "-i", "--instance".
    std::vector<std::string> known;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& s : option->get_snames()) known.push_back("-" + s);
        for (const std::string& l : option->get_lnames()) known.push_back("--" + l);
    }
    // For '-i 2 read A301005', -i is known and takes a value, so 2 is skipped and "read" is
    // returned.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // After "--" the next word is the command even if it begins with a dash; with nothing
        // behind it the result is empty.
        if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
        if (arg.empty() || arg[0] != '-' || arg == "-") return arg;
        // Cuts at the first '=', so '--log=a=b' gives "--log"; without an '=' the whole word is
        // the name.
        std::string name = arg.substr(0, arg.find('='));
        // A short option is one dash and one letter, and the rest is its value. arg[1] exists here
        // because an empty word and a lone "-" have already been returned.
        if (arg[1] != '-') name = arg.substr(0, 2);   // -i90
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            // Without its value: '--timout=100' is reported as "--timout".
            unknownOption = name;
            return "";
        }
        bool joined = name != arg;   // --timeout=100, -i90
        // Steps over the value in the next word, as in '--timeout 100'; otherwise 100 would be
        // taken for the command.
        if (!joined && TakesValue(app, name)) ++i;
    }
    // Nothing but known options: both the word and unknownOption are empty.
    return "";
}

// Whether zemhost's own option `name` ("-i", "--timeout") takes a value, as its definition says.
bool TakesValue(const CLI::App& app, const std::string& name) {
    // A flag such as -q expects 0 values and gives false, while -i expects one and gives true.
    for (const CLI::Option* option : app.get_options())
        if (option->check_name(name)) return option->get_expected_max() > 0;
    return false;
}

std::string NameParsedCommand(const CLI::App& app) {
    // The filter that accepts everything yields all defined commands, not just those given. As at
    // most one can be parsed, the first match is the answer; it also works after a failed parse
    // that had reached the command, which the error messages use.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->parsed()) return command->get_name();
    return "";
}

// --format and --output, alike for every command that prints records.
void AddOutputOptions(CLI::App* command, std::string& format, OutputSettings& output, bool scanForms) {
    // The format and output passed in are bound by reference, so they must outlive the parse, and
    // format must hold its default already for the help to show it.
    if (scanForms) {
        command->add_option("--format", format, "table, records as csv or jsonl, or wide: a row per cycle")
            ->capture_default_str()->check(CLI::IsMember({"table", "csv", "jsonl", "wide"}))
            ->option_text("table|csv|jsonl|wide");
        command->add_option("-o,--output", output.path, "write to FILE instead of standard output")->option_text("FILE");
        command->add_flag("--daily", output.daily, "with --output: a file per UTC day, FILE-YYYY-MM-DD.csv");
        return;
    }
    command->add_option("--format", format, "table, or records as csv or jsonl")->capture_default_str()
        ->check(CLI::IsMember({"table", "csv", "jsonl"}))->option_text("table|csv|jsonl");
    command->add_option("-o,--output", output.path, "write to FILE instead of standard output")->option_text("FILE");
}

ScanFormat ChooseFormat(const std::string& format) {
    if (format == "csv") return ScanFormat::Csv;
    if (format == "jsonl") return ScanFormat::Jsonl;
    if (format == "wide") return ScanFormat::Wide;
    // The parser has already limited the words, so what remains here is "table".
    return ScanFormat::Table;
}

bool NamesCommand(const CLI::App& app, const std::string& word) {
    // The whole name must match, so a shortened command such as 'sta' is unknown.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->get_name() == word) return true;
    return false;
}

// Forms the end of the "unknown command" message: the nearest command, if there is one, and in
// either case the list of all commands, as in " (info, read, write, ...)".
std::string SuggestCommand(const CLI::App& app, const std::string& word) {
    std::string names;
    std::vector<std::string> commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + command->get_name();
        commands.push_back(command->get_name());
    }
    // Empty when no command is close enough to be worth suggesting.
    std::string best = FindNearestWord(word, commands, false);
    return best.empty() ? " (" + names + ")" : "; did you mean '" + best + "'? (" + names + ")";
}

// The first word that looks like an option and names none of zemhost's, nor of its commands.
std::string FindUnknownOption(const CLI::App& app, int argc, char** argv) {
    // Includes the options of every command. One given to the wrong command, such as --cycles with
    // read, is therefore not called unknown, and the caller falls back on the parser's message.
    std::vector<std::string> known = ListOptionNames(app);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Words after "--" are plain arguments even when they start with a dash.
        if (arg == "--") break;
        // A dash followed by a digit is a negative number, such as the value -5, and not an
        // option.
        if (arg.size() < 2 || arg[0] != '-' || std::isdigit(static_cast<unsigned char>(arg[1]))) continue;
        std::string name = arg.substr(0, arg.find('='));
        // Cut in the same way as in FindCommandWord, so that both report an option by the same
        // name.
        if (arg[1] != '-') name = arg.substr(0, 2);   // -i90
        if (std::find(known.begin(), known.end(), name) == known.end()) return name;
    }
    return "";
}

std::string SuggestOption(const CLI::App& app, const std::string& option) {
    // The candidates carry their dashes like the mistyped option does, so like is compared with
    // like. Options of all commands are offered, not just those of the command given.
    std::string best = FindNearestWord(option, ListOptionNames(app), true);
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

std::vector<std::string> ListOptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    // The program itself comes first, then its commands. An option that several commands have,
    // such as --format, appears once for each of them, which does not disturb a search through the
    // list.
    std::vector<const CLI::App*> apps{&app};
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) apps.push_back(command);
    for (const CLI::App* each : apps)
        for (const CLI::Option* option : each->get_options()) {
            for (const std::string& s : option->get_snames()) names.push_back("-" + s);
            for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
        }
    return names;
}

}
