// zemhost shell: one instance started once, then commands typed (with line editing and
// history) or read from standard input, so that only the first exchange pays the board's
// bring-up. Gates are set up once per session and kept.
#include <cctype>
#include <cstdio>
#include <map>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/commands/nearest_word.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/gate_verify.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/scan_output.h"
#include "host/zemhost/session/line_input.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/output/timestamp.h"

namespace {
// A call that logged nothing yet took this long waited for the instance's mutex, which another
// process held (its board bring-up, a warm start).
constexpr int64_t mutexWaitMs = 1000;
// What a mistyped command is compared with. RunCommand also takes "?", which is not listed here; a
// new command needs a branch there as well.
const std::vector<std::string> shellCommands{"read", "write", "watch", "state", "warmstart", "help", "quit", "exit"};

// What the commands share for the whole session. The gates and the auto-check flag describe the
// running instance, so RestartInstance resets both together.
struct Shell {
    // A reference: the options must outlive the shell.
    const HostOptions& options;
    DriverSession session;
    // The key is the text as typed, so two spellings of one gate are set up apart. A map keeps its
    // elements in place as it grows, which the pointers returned by FindGate rely on.
    std::map<std::string, Gate> gates;        // set up in this session, by their text
    // Set by FindGate or by ShowState once the auto-check gate is in use; WarmStartCr asks the
    // card only then.
    bool autoCheckSetUp = false;
    OutputTarget record;                      // the session's records (-o), when asked for
    bool recording = false;
    ScanFormat recordFormat = ScanFormat::Csv;
};

// Where a read or write goes besides the terminal: the session's file and a watch's own.
struct RecordTargets {
    // Both pointers are borrowed, and null means no such target.
    OutputTarget* first = nullptr;
    ScanFormat firstFormat = ScanFormat::Csv;
    OutputTarget* second = nullptr;
    ScanFormat secondFormat = ScanFormat::Csv;
};

int RunCommand(Shell& shell, const std::vector<std::string>& words, bool& quit);
int ReadGates(Shell& shell, const std::vector<std::string>& texts);
int WriteGates(Shell& shell, const std::vector<std::string>& texts);
int WatchGates(Shell& shell, const std::vector<std::string>& words);
RecordTargets SessionTargets(Shell& shell);
void RecordExchange(const RecordTargets& targets, int cycle, const char* event, const std::string& text, const Gate& gate,
                    const GateOutcome& outcome, const GateValue& value);
int WarmStartCr(Shell& shell, const std::vector<std::string>& words);
int ShowState(Shell& shell, const std::vector<std::string>& words);
Gate* FindGate(Shell& shell, const std::string& text, GateOutcome& outcome);
bool IsClosedOnCard(Shell& shell, int cr);
bool RestartInstance(Shell& shell);
std::string NoteWait(const GateOutcome& outcome);
bool ParseNumber(const std::string& text, int low, int high, int& value);
std::vector<std::string> SplitWords(const std::string& line);
void PrintHelp();
}  // namespace

// Runs commands until quit or the end of the input, and returns the worst status of them all: one
// failed command marks the session, but does not end it.
int RunShell(const HostOptions& options, const ShellOptions& shellOptions) {
    Shell shell{options, DriverSession{}, {}, false, OutputTarget{}, false, shellOptions.format};
    int status = exitDone;
    shell.recording = !shellOptions.output.path.empty();
    if (shell.recording) {
        if (!OpenOutputAndHost(options, shellOptions.output, shell.record, shell.session, true, status)) return status;
        // The header is set before any exchange can be recorded; JSON lines take none.
        if (shell.recordFormat == ScanFormat::Csv) SetOutputHeader(shell.record, FormLongHeader());
    } else if (!OpenHost(options, shell.session, true, status)) {
        return status;
    }
    bool terminal = IsStdinTerminal();
    if (terminal)
        std::printf("zemhost shell, instance %d: read, write, watch, state, warmstart, help, quit%s\n",
                    static_cast<int>(options.instance), EditsLines() ? "" : " (no line editing in this build)");
    std::string prompt = "zemhost " + std::to_string(options.instance) + "> ";
    std::string line;
    bool quit = false;
    // quit is tested first, so that no further line is asked for after it.
    while (!quit && ReadInputLine(prompt, line)) {
        std::vector<std::string> words = SplitWords(line);
        // A script piped in may hold blank lines and lines starting with #. Looking at words[0][0]
        // is sound because SplitWords gives no empty word.
        if (words.empty() || words[0][0] == '#') continue;
        // Without this, a Ctrl-C pressed at the prompt would stop the next command before its
        // first gate.
        ClearInterruptFlag();
        status = PickWorse(status, RunCommand(shell, words, quit));
        // A Ctrl-C ends the command that ran, not the session.
        ClearInterruptFlag();
    }
    // The end of the input leaves the cursor behind the prompt; a typed quit has already ended its
    // line.
    if (terminal && !quit) std::printf("\n");
    CloseHost(shell.session);
    if (shell.recording) {
        // A record file that failed shows in the exit status even when every command went well.
        if (HasOutputFailed(shell.record)) status = PickWorse(status, exitError);
        CloseOutput(shell.record);
    }
    return status;
}

namespace {
int RunCommand(Shell& shell, const std::vector<std::string>& words, bool& quit) {
    const std::string& command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command == "quit" || command == "exit") {
        quit = true;
        return exitDone;
    }
    if (command == "help" || command == "?") {
        PrintHelp();
        return exitDone;
    }
    // Checked here for the three commands that need arguments; state may stand alone, and
    // warmstart counts its own. WatchGates checks again, since its words may all be options.
    if ((command == "read" || command == "write" || command == "watch") && rest.empty()) {
        Complain(command + ": which gates? (help shows the commands)");
        return exitUsage;
    }
    if (command == "read") return ReadGates(shell, rest);
    if (command == "write") return WriteGates(shell, rest);
    if (command == "watch") return WatchGates(shell, rest);
    if (command == "warmstart") return WarmStartCr(shell, rest);
    if (command == "state") return ShowState(shell, rest);
    std::string nearest = FindNearestWord(command, shellCommands, false);
    Complain("unknown command '" + command + "'" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?") +
             " (read, write, watch, state, warmstart, help, quit)");
    return exitUsage;
}

// Reads the gates in the order given and goes on after one that fails; the status returned is the
// worst met.
int ReadGates(Shell& shell, const std::vector<std::string>& texts) {
    int status = exitDone;
    for (const std::string& text : texts) {
        // Asked between gates, so the gates already read keep their printed lines and records.
        if (WasInterrupted()) return PickWorse(status, exitInterrupted);
        GateOutcome outcome;
        Gate* gate = FindGate(shell, text, outcome);
        GateValue value;
        if (gate != nullptr) outcome = ReadGate(shell.session, *gate, value);
        // A failed read is recorded too. A gate that could not be set up is not, as there is no
        // Gate to describe it.
        if (gate != nullptr) RecordExchange(SessionTargets(shell), 0, "read", text, *gate, outcome, value);
        if (gate == nullptr || outcome.result != 0) {
            // A result of 1 is shown as a refusal; exitUsage, which FindGate gives for a text that
            // is no gate, shows the bare reason; anything else is an error.
            Complain(text + ": " + (outcome.result == 1 ? "refused: " : outcome.result == exitUsage ? "" : "error: ") +
                     outcome.reason);
            // exitUsage is already an exit status, not a driver's result, so it goes round
            // ChooseExitStatus.
            status = PickWorse(status, outcome.result == exitUsage ? exitUsage : ChooseExitStatus(outcome.result));
            continue;
        }
        std::printf("%s = %s%s\n", text.c_str(), FormatValue(value, ValueStyle::Plain).c_str(), NoteWait(outcome).c_str());
        // Flushed per gate, so that a program reading through a pipe sees each value as it comes.
        std::fflush(stdout);
    }
    return status;
}

// write [--no-verify] GATE=VALUE...: each gate is read back after its write, unless told not to.
int WriteGates(Shell& shell, const std::vector<std::string>& words) {
    int status = exitDone;
    bool verify = true;
    for (const std::string& text : words) {
        if (WasInterrupted()) return PickWorse(status, exitInterrupted);
        if (text == "--no-verify" || text == "--verify") {
            // The option holds for the gates after it: in "A=1 --no-verify B=2" A is read back and
            // B is not.
            verify = text == "--verify";
            continue;
        }
        // The first equals sign divides the word, so a value may hold others: A="x=y" gives the
        // name A and the value "x=y" with its quotes.
        size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) {
            Complain("'" + text + "' is not GATE=VALUE");
            status = PickWorse(status, exitUsage);
            continue;
        }
        std::string name = text.substr(0, eq), valueText = text.substr(eq + 1);
        GateOutcome outcome;
        Gate* gate = FindGate(shell, name, outcome);
        GateValue value;
        std::string why;
        // The text is read by the gate's shape, hence the set-up before it. A value that does not
        // parse is neither written nor recorded.
        if (gate != nullptr && !ParseValueText(gate->shape, valueText, value, why)) {
            Complain(name + ": " + why);
            status = PickWorse(status, exitUsage);
            continue;
        }
        VerifiedWrite done;
        if (gate != nullptr) {
            // Done before the value is written, recorded and formatted, so that all three have the
            // view given with the gate.
            value.view = gate->arg.view;
            // Without the read-back only the write's outcome is filled in, and JudgeReadBack must
            // not be asked about it.
            done = verify ? WriteAndReadBack(shell.session, *gate, value) : VerifiedWrite{WriteGate(shell.session, *gate, value)};
            outcome = done.write;
            // Holds the value asked for and the outcome of the write alone; what the read-back
            // found is judged later and is not in the record.
            RecordExchange(SessionTargets(shell), 0, "write", name, *gate, outcome, value);
        }
        if (gate == nullptr || outcome.result != 0) {
            Complain(name + ": " + (outcome.result == 1 ? "refused: " : outcome.result == exitUsage ? "" : "error: ") +
                     outcome.reason);
            status = PickWorse(status, outcome.result == exitUsage ? exitUsage : ChooseExitStatus(outcome.result));
            continue;
        }
        // This words is the remark printed after the value and hides the parameter of the same
        // name; the loop goes on over the parameter. Its first text stands when nothing is read
        // back.
        std::string shown = FormatValue(value, ValueStyle::Plain), words = "written", complaint;
        if (verify) {
            int judged = JudgeReadBack(done, value, shown, words, complaint);
            // A complaint takes the place of the result line, and the judged status counts only
            // with it.
            if (!complaint.empty()) {
                Complain(name + ": " + complaint);
                status = PickWorse(status, judged);
                continue;
            }
        }
        std::printf("%s = %s  %s%s\n", name.c_str(), shown.c_str(), words.c_str(), NoteWait(outcome).c_str());
        std::fflush(stdout);
    }
    return status;
}

// watch [--interval MS] [--cycles N] [-o FILE [--format csv|jsonl]] GATE...: one line per
// cycle, until N cycles or Ctrl-C; with -o the readings are recorded to FILE too.
int WatchGates(Shell& shell, const std::vector<std::string>& words) {
    int intervalMs = 1000, cycles = 10;
    std::vector<std::string> texts;
    OutputSettings file;
    ScanFormat format = ScanFormat::Csv;
    // Options and gates may be mixed. All words are read before a file is opened or a gate
    // touched, so a wrong command changes nothing.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "-o" || words[i] == "--output" || words[i] == "--format") {
            bool forFormat = words[i] == "--format";
            // The first test keeps words[i + 1] within the list when the option is the last word.
            if (i + 1 >= words.size() || (forFormat && words[i + 1] != "csv" && words[i + 1] != "jsonl")) {
                Complain("watch: " + words[i] + (forFormat ? " takes csv or jsonl" : " takes a file name"));
                return exitUsage;
            }
            if (forFormat) format = words[i + 1] == "jsonl" ? ScanFormat::Jsonl : ScanFormat::Csv;
            else file.path = words[i + 1];
            ++i;
            continue;
        }
        bool interval = words[i] == "--interval", count = words[i] == "--cycles";
        if (interval || count) {
            // An interval of 0 runs the cycles back to back; the count starts at 1, so a watch has
            // no endless form.
            int low = interval ? 0 : 1;
            int& target = interval ? intervalMs : cycles;
            if (i + 1 >= words.size() || !ParseNumber(words[i + 1], low, 86400000, target)) {
                Complain("watch: " + words[i] + " takes a number");
                return exitUsage;
            }
            ++i;
        } else {
            // Any word that is not a known option lands here, a misspelt option included, and is
            // treated as a gate.
            texts.push_back(words[i]);
        }
    }
    if (texts.empty()) {
        Complain("watch: which gates? (help shows the commands)");
        return exitUsage;
    }
    OutputTarget own;
    // The session's file keeps its place as the first target, so a watch with its own -o is
    // recorded in both.
    RecordTargets targets = SessionTargets(shell);
    if (!file.path.empty()) {
        std::string why;
        if (!OpenOutput(own, file, ReadWallClockMillis(), why)) {
            Complain("watch: " + why);
            return exitError;
        }
        if (format == ScanFormat::Csv) SetOutputHeader(own, FormLongHeader());
        targets.second = &own;
        targets.secondFormat = format;
    }
    int status = exitDone;
    // Ctrl-C is a normal end of a watch: the status is left as it is, where ReadGates would return
    // exitInterrupted.
    for (int cycle = 1; cycle <= cycles && !WasInterrupted(); ++cycle) {
        // The interval is measured on the monotonic clock, so setting the wall clock does not
        // stretch or shorten it; the wall clock is just shown.
        int64_t start = ReadMonotonicMillis();
        std::string line = "cycle " + std::to_string(cycle) + "  " + FormatIsoTimestamp(ReadWallClockMillis());
        int64_t waitedMs = 0;
        for (const std::string& text : texts) {
            GateOutcome outcome;
            // After the first cycle this is a lookup. A gate whose set-up failed was not kept, so
            // it is tried again in each cycle and can join a running watch.
            Gate* gate = FindGate(shell, text, outcome);
            GateValue value;
            if (gate != nullptr) outcome = ReadGate(shell.session, *gate, value);
            if (gate != nullptr) RecordExchange(targets, cycle, "read", text, *gate, outcome, value);
            // The waits of one cycle are added up and shown once: two gates that waited 1200 ms
            // each give 2400, printed as 2.4 s.
            if (!outcome.logged && outcome.elapsedMs >= mutexWaitMs) waitedMs += outcome.elapsedMs;
            if (gate != nullptr && outcome.result == 0) {
                line += "  " + text + "=" + FormatValue(value, ValueStyle::Plain);
            } else {
                line += "  " + text + "=(" + (outcome.result == 1 ? "refused: " : "error: ") + outcome.reason + ")";
                status = PickWorse(status, outcome.result == exitUsage ? exitUsage : ChooseExitStatus(outcome.result));
            }
        }
        if (waitedMs > 0)
            line += "  [waited " + std::to_string(waitedMs / 1000) + "." + std::to_string(waitedMs / 100 % 10) +
                    " s for another process using the instance]";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        // No wait follows the last cycle. Otherwise the interval counts from the cycle's start:
        // after 300 of 1000 ms about 700 remain, and a cycle that overran is followed at once by
        // the next. The short sleeps let Ctrl-C through quickly.
        if (cycle == cycles) break;
        while (!WasInterrupted() && ReadMonotonicMillis() - start < intervalMs) SleepMillis(20);
    }
    // own was opened only when a path was given.
    if (!file.path.empty()) {
        if (HasOutputFailed(own)) status = PickWorse(status, exitError);
        CloseOutput(own);
    }
    return status;
}

// Without a session file both pointers stay null, and RecordExchange then returns at once.
RecordTargets SessionTargets(Shell& shell) {
    RecordTargets targets;
    if (shell.recording) targets.first = &shell.record, targets.firstFormat = shell.recordFormat;
    return targets;
}

// One exchange as a scan's long record (cycle 0 outside a watch).
void RecordExchange(const RecordTargets& targets, int cycle, const char* event, const std::string& text, const Gate& gate,
                    const GateOutcome& outcome, const GateValue& value) {
    if (targets.first == nullptr && targets.second == nullptr) return;
    ScanRecord record;
    record.millis = ReadWallClockMillis();
    record.cycle = cycle;
    record.event = event;
    record.name = text;
    record.address = gate.arg.address;
    record.type = DescribeGateType(gate);
    record.result = outcome.result;
    // A failed write carries its value in the record but is marked as having none.
    record.hasValue = outcome.result == 0;
    record.value = value;
    if (outcome.result != 0) record.reason = outcome.reason;
    // Formed separately for each target, as the two may differ in format; both share one time
    // stamp.
    if (targets.first) EmitRecord(*targets.first, record.millis, FormLongRecord(targets.firstFormat, record));
    if (targets.second) EmitRecord(*targets.second, record.millis, FormLongRecord(targets.secondFormat, record));
}

// Refused as the command line refuses it. Once this session has set up the auto-check gate,
// the driver sends no abort to a CR the card shows closed, and only a new start of the
// instance clears that: it is done then, and only then, and said so.
int WarmStartCr(Shell& shell, const std::vector<std::string>& words) {
    int cr = 0;
    if (words.size() != 1) {
        Complain("warmstart takes one CR");
        return exitUsage;
    }
    if (!ParseNumber(words[0], 1, 99, cr)) {
        Complain("cr: Value " + words[0] + " not in range 1 to 99");
        return exitUsage;
    }
    // Comes before the card is asked and before any restart, so a refused CR costs the session
    // nothing.
    if (!CheckWarmStartCr(shell.options.instance, cr)) return exitRefused;
    // The order of the tests matters: IsClosedOnCard itself sets up the auto-check gate, and
    // asking it first would bring about the very state this branch has to clear.
    if (shell.autoCheckSetUp && IsClosedOnCard(shell, cr)) {
        Complain("CR " + std::to_string(cr) + "'s connection is closed, and since this session looked at the card's "
                 "connection table the driver restarts only open connections: the instance is started anew first "
                 "(about 5 s; the gates are set up again)");
        // If the new start fails, no warm start is tried.
        if (!RestartInstance(shell)) return exitError;
    }
    return WarmStartInSession(shell.session, shell.options.instance, cr);
}

int ShowState(Shell& shell, const std::vector<std::string>& words) {
    std::vector<int> crs;
    for (const std::string& word : words) {
        int cr = 0;
        if (!ParseNumber(word, 0, 99, cr)) {
            Complain("crs: Value " + word + " not in range 0 to 99");
            return exitUsage;
        }
        crs.push_back(cr);
    }
    OutputTarget output;
    std::string why;
    OpenOutput(output, OutputSettings{}, 0, why);   // standard output: cannot fail
    bool askedCardTable = false;
    int status = StateInSession(shell.session, shell.options.instance, crs, {}, output, ScanFormat::Table,
                                &askedCardTable);
    // Joined with the old value: a later state that did not ask for the table must not clear the
    // flag, since the gate is still set up in the instance.
    shell.autoCheckSetUp = shell.autoCheckSetUp || askedCardTable;
    return status;
}

// The card's table read afresh, as the driver's warm start will read it.
bool IsClosedOnCard(Shell& shell, int cr) {
    GateOutcome outcome;
    // The value read is not used. The read must come before that of the CR's entry, which is
    // otherwise not fresh.
    Gate* check = FindGate(shell, "$AUTOCHECKCOMMSTATE", outcome);
    GateValue value;
    // Any failure here or below answers false, so WarmStartCr goes on without starting the
    // instance anew.
    if (check == nullptr || ReadGate(shell.session, *check, value).result != 0) return false;
    char address[24];
    // Two digits with a leading zero: CR 7 gives "$07commstate".
    std::snprintf(address, sizeof address, "$%02dcommstate", cr);
    Gate* entry = FindGate(shell, address, outcome);
    if (entry == nullptr || ReadGate(shell.session, *entry, value).result != 0) return false;
    return !value.integers.empty() && value.integers[0] == 0;
}

// A gate set up once in the session; null with the outcome when its text or set-up fails
// (result exitUsage for a text that is not a gate).
Gate* FindGate(Shell& shell, const std::string& text, GateOutcome& outcome) {
    auto known = shell.gates.find(text);
    // outcome is left untouched for a known gate; the caller's exchange fills it in.
    if (known != shell.gates.end()) return &known->second;
    Gate gate;
    std::string why;
    if (!ParseGateArg(text, gate.arg, why)) {
        outcome = GateOutcome{exitUsage, why};
        return nullptr;
    }
    outcome = SetUpGate(shell.session, gate);
    // A failed set-up is not stored, so the next use of the same text tries it afresh.
    if (outcome.result != 0) return nullptr;
    std::string upper;
    for (char c : gate.arg.address) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compared in capitals, so the flag is set however the user typed the address.
    if (upper == "$AUTOCHECKCOMMSTATE") shell.autoCheckSetUp = true;
    // The pointer stays good until RestartInstance clears the map, so no caller may keep one
    // across a restart.
    return &shell.gates.emplace(text, gate).first->second;
}

bool RestartInstance(Shell& shell) {
    EndInstance(shell.session);
    // The gates were set up in the instance just ended. Emptying the map makes FindGate set each
    // one up again at its next use, even when the start below fails.
    shell.gates.clear();
    shell.autoCheckSetUp = false;
    std::string why;
    CallOutcome start = StartInstance(shell.session, shell.options.instance, shell.options.timeoutMs, why);
    if (start.result != 0) Complain(why + (start.lastLine.empty() ? "" : ": " + start.lastLine));
    return start.result == 0;
}

std::string NoteWait(const GateOutcome& outcome) {
    // An exchange that logged something gets no note, however long it took. The tenths are cut,
    // not rounded: 1270 ms shows as 1.2 s.
    if (outcome.logged || outcome.elapsedMs < mutexWaitMs) return "";
    return "  [waited " + std::to_string(outcome.elapsedMs / 1000) + "." + std::to_string(outcome.elapsedMs / 100 % 10) +
           " s for another process using the instance]";
}

// Takes plain digits, without sign or blanks, and leaves value untouched when it returns false.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
    // Nine digits at most, so that number cannot overflow an int of 32 bits; leading zeros count
    // towards the nine.
    if (text.empty() || text.size() > 9) return false;
    int number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return false;
    value = number;
    return true;
}

// Words apart at blanks; a double-quoted part (a string value with blanks) stays one word,
// quotes included, as a write takes them.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        // The quote switches the state and is then added to the word like any character, so
        // NAME="a b" stays whole. A quote left open runs to the end of the line.
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t')) {
            // A run of blanks, or blanks at the start, gives no empty word.
            if (any) words.push_back(word);
            word.clear();
            any = false;
            continue;
        }
        word += c;
        any = true;
    }
    // The last word has no blank after it to end it.
    if (any) words.push_back(word);
    return words;
}

void PrintHelp() {
    std::printf("read GATE...                         read gates (set up once per session)\n"
                "write [--no-verify] GATE=VALUE...    write gates, each read back (unless --no-verify)\n"
                "watch [--interval MS] [--cycles N] [-o FILE [--format csv|jsonl]] GATE...\n"
                "                                     read gates every interval (default 1000 ms, 10 cycles;\n"
                "                                     Ctrl-C stops it)\n"
                "state [CR...]                        each CR probed: up, down, not answering\n"
                "warmstart CR                         restart the connection to one station\n"
                "help                                 this text\n"
                "quit                                 end the instance and the session (also Ctrl-D)\n");
    std::fflush(stdout);
}
}  // namespace
