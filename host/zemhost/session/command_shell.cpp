// zemhost shell: one instance started once, then commands typed (with line editing and
// history) or read from standard input, so that only the first exchange pays the board's
// bring-up. Gates are set up once per session and kept.
#include <cctype>
#include <cstdio>
#include <map>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/session/line_input.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/output/timestamp.h"

namespace {
// A call that logged nothing yet took this long waited for the instance's mutex, which another
// process held (its board bring-up, a warm start).
constexpr int64_t mutexWaitMs = 1000;

struct Shell {
    const HostOptions& options;
    DriverSession session;
    std::map<std::string, Gate> gates;        // set up in this session, by their text
    std::map<char, std::string> answeredBy;   // per letter, a gate read well: the probe of state
    bool autoCheckSetUp = false;
};

int RunCommand(Shell& shell, const std::vector<std::string>& words, bool& quit);
int ReadGates(Shell& shell, const std::vector<std::string>& texts);
int WriteGates(Shell& shell, const std::vector<std::string>& texts);
int WatchGates(Shell& shell, const std::vector<std::string>& words);
int WarmStartCr(Shell& shell, const std::vector<std::string>& words);
int ShowState(Shell& shell, const std::vector<std::string>& words);
Gate* FindGate(Shell& shell, const std::string& text, GateOutcome& outcome);
bool RestartInstance(Shell& shell);
std::string NoteWait(const GateOutcome& outcome);
bool ParseNumber(const std::string& text, int low, int high, int& value);
std::vector<std::string> SplitWords(const std::string& line);
void PrintHelp();
}  // namespace

int RunShell(const HostOptions& options) {
    Shell shell{options, DriverSession{}, {}, {}, false};
    int status = exitDone;
    if (!OpenHost(options, shell.session, true, status)) return status;
    bool terminal = IsStdinTerminal();
    if (terminal)
        std::printf("zemhost shell, instance %d: read, write, watch, state, warmstart, help, quit%s\n",
                    static_cast<int>(options.instance), EditsLines() ? "" : " (no line editing in this build)");
    std::string prompt = "zemhost " + std::to_string(options.instance) + "> ";
    std::string line;
    bool quit = false;
    while (!quit && ReadInputLine(prompt, line)) {
        std::vector<std::string> words = SplitWords(line);
        if (words.empty() || words[0][0] == '#') continue;
        ClearInterruptFlag();
        status = PickWorse(status, RunCommand(shell, words, quit));
        // A Ctrl-C ends the command that ran, not the session.
        ClearInterruptFlag();
    }
    if (terminal && !quit) std::printf("\n");
    CloseHost(shell.session);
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
    if ((command == "read" || command == "write" || command == "watch") && rest.empty()) {
        Complain(command + ": which gates? (help shows the commands)");
        return exitUsage;
    }
    if (command == "read") return ReadGates(shell, rest);
    if (command == "write") return WriteGates(shell, rest);
    if (command == "watch") return WatchGates(shell, rest);
    if (command == "warmstart") return WarmStartCr(shell, rest);
    if (command == "state") return ShowState(shell, rest);
    Complain("unknown command '" + command + "' (read, write, watch, state, warmstart, help, quit)");
    return exitUsage;
}

int ReadGates(Shell& shell, const std::vector<std::string>& texts) {
    int status = exitDone;
    for (const std::string& text : texts) {
        if (WasInterrupted()) return PickWorse(status, exitInterrupted);
        GateOutcome outcome;
        Gate* gate = FindGate(shell, text, outcome);
        GateValue value;
        if (gate != nullptr) outcome = ReadGate(shell.session, *gate, value);
        if (gate == nullptr || outcome.result != 0) {
            Complain(text + ": " + (outcome.result == 1 ? "refused: " : outcome.result == exitUsage ? "" : "error: ") +
                     outcome.reason);
            status = PickWorse(status, outcome.result == exitUsage ? exitUsage : ChooseExitStatus(outcome.result));
            continue;
        }
        if (gate->parsed.cr != 255) shell.answeredBy[gate->arg.address[0]] = text;
        std::printf("%s = %s%s\n", text.c_str(), FormatValue(value, ValueStyle::Plain).c_str(), NoteWait(outcome).c_str());
        std::fflush(stdout);
    }
    return status;
}

int WriteGates(Shell& shell, const std::vector<std::string>& texts) {
    int status = exitDone;
    for (const std::string& text : texts) {
        if (WasInterrupted()) return PickWorse(status, exitInterrupted);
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
        if (gate != nullptr && !ParseValueText(gate->shape, valueText, value, why)) {
            Complain(name + ": " + why);
            status = PickWorse(status, exitUsage);
            continue;
        }
        if (gate != nullptr) outcome = WriteGate(shell.session, *gate, value);
        if (gate == nullptr || outcome.result != 0) {
            Complain(name + ": " + (outcome.result == 1 ? "refused: " : outcome.result == exitUsage ? "" : "error: ") +
                     outcome.reason);
            status = PickWorse(status, outcome.result == exitUsage ? exitUsage : ChooseExitStatus(outcome.result));
            continue;
        }
        std::printf("%s = %s  written%s\n", name.c_str(), FormatValue(value, ValueStyle::Plain).c_str(),
                    NoteWait(outcome).c_str());
        std::fflush(stdout);
    }
    return status;
}

// watch [--interval MS] [--cycles N] GATE...: one line per cycle, until N cycles or Ctrl-C.
int WatchGates(Shell& shell, const std::vector<std::string>& words) {
    int intervalMs = 1000, cycles = 10;
    std::vector<std::string> texts;
    for (size_t i = 0; i < words.size(); ++i) {
        bool interval = words[i] == "--interval", count = words[i] == "--cycles";
        if (interval || count) {
            int low = interval ? 0 : 1;
            int& target = interval ? intervalMs : cycles;
            if (i + 1 >= words.size() || !ParseNumber(words[i + 1], low, 86400000, target)) {
                Complain("watch: " + words[i] + " takes a number");
                return exitUsage;
            }
            ++i;
        } else {
            texts.push_back(words[i]);
        }
    }
    int status = exitDone;
    for (int cycle = 1; cycle <= cycles && !WasInterrupted(); ++cycle) {
        int64_t start = ReadMonotonicMillis();
        std::string line = "cycle " + std::to_string(cycle) + "  " + FormatIsoTimestamp(ReadWallClockMillis());
        int64_t waitedMs = 0;
        for (const std::string& text : texts) {
            GateOutcome outcome;
            Gate* gate = FindGate(shell, text, outcome);
            GateValue value;
            if (gate != nullptr) outcome = ReadGate(shell.session, *gate, value);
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
        if (cycle == cycles) break;
        while (!WasInterrupted() && ReadMonotonicMillis() - start < intervalMs) SleepMillis(20);
    }
    return status;
}

// With the auto-check gate set up the driver sends the abort only to a CR the card shows up,
// so a warm start could never bring a closed connection back: the instance is started anew
// first, which clears it.
int WarmStartCr(Shell& shell, const std::vector<std::string>& words) {
    int cr = 0;
    if (words.size() != 1 || !ParseNumber(words[0], 1, 99, cr)) {
        Complain("warmstart takes one CR, 1 to 99");
        return exitUsage;
    }
    if (shell.autoCheckSetUp) {
        Complain("the auto-check gate is set up in this session, with which the driver does not send the abort to "
                 "a closed connection: the instance is started anew first");
        if (!RestartInstance(shell)) return exitError;
    }
    int status = WarmStartInSession(shell.session, shell.options.instance, cr);
    shell.autoCheckSetUp = true;   // the state afterwards is read with it
    return status;
}

int ShowState(Shell& shell, const std::vector<std::string>& words) {
    std::vector<int> crs;
    for (const std::string& word : words) {
        int cr = 0;
        if (!ParseNumber(word, 0, 99, cr)) {
            Complain("state takes CR numbers, 0 to 99");
            return exitUsage;
        }
        crs.push_back(cr);
    }
    std::vector<std::string> probes;
    for (const auto& entry : shell.answeredBy) probes.push_back(entry.second);
    shell.autoCheckSetUp = true;
    OutputTarget output;
    std::string why;
    OpenOutput(output, OutputSettings{}, 0, why);   // standard output: cannot fail
    return StateInSession(shell.session, shell.options.instance, crs, probes, output, ScanFormat::Table);
}

// A gate set up once in the session; null with the outcome when its text or set-up fails
// (result exitUsage for a text that is not a gate).
Gate* FindGate(Shell& shell, const std::string& text, GateOutcome& outcome) {
    auto known = shell.gates.find(text);
    if (known != shell.gates.end()) return &known->second;
    Gate gate;
    std::string why;
    if (!ParseGateArg(text, gate.arg, why)) {
        outcome = GateOutcome{exitUsage, why};
        return nullptr;
    }
    outcome = SetUpGate(shell.session, gate);
    if (outcome.result != 0) return nullptr;
    std::string upper;
    for (char c : gate.arg.address) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "$AUTOCHECKCOMMSTATE") shell.autoCheckSetUp = true;
    return &shell.gates.emplace(text, gate).first->second;
}

bool RestartInstance(Shell& shell) {
    EndInstance(shell.session);
    shell.gates.clear();
    shell.autoCheckSetUp = false;
    std::string why;
    CallOutcome start = StartInstance(shell.session, shell.options.instance, shell.options.timeoutMs, why);
    if (start.result != 0) Complain(why + (start.lastLine.empty() ? "" : ": " + start.lastLine));
    return start.result == 0;
}

std::string NoteWait(const GateOutcome& outcome) {
    if (outcome.logged || outcome.elapsedMs < mutexWaitMs) return "";
    return "  [waited " + std::to_string(outcome.elapsedMs / 1000) + "." + std::to_string(outcome.elapsedMs / 100 % 10) +
           " s for another process using the instance]";
}

bool ParseNumber(const std::string& text, int low, int high, int& value) {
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
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
            continue;
        }
        word += c;
        any = true;
    }
    if (any) words.push_back(word);
    return words;
}

void PrintHelp() {
    std::printf("read GATE...                         read gates (set up once per session)\n"
                "write GATE=VALUE...                  write gates\n"
                "watch [--interval MS] [--cycles N] GATE...\n"
                "                                     read gates every interval (default 1000 ms, 10 cycles;\n"
                "                                     Ctrl-C stops it)\n"
                "state [CR...]                        each CR probed: up, down, not answering\n"
                "warmstart CR                         restart the connection to one station\n"
                "help                                 this text\n"
                "quit                                 end the instance and the session (also Ctrl-D)\n");
    std::fflush(stdout);
}
}  // namespace
