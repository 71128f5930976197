// Reading the session's lines.
#include "host/zemhost/session/line_input.h"
#include <cstdio>
#include <cstdlib>
#include "host/zemhost/platform/terminal.h"
#ifdef ZEMHOST_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

// Reads one line per call, through libedit's prompt and history where EditsLines holds, otherwise
// byte by byte from stdin.
bool EditsLines() {
#ifdef ZEMHOST_HAVE_LIBEDIT
    return IsStdinTerminal();
#else
    return false;
#endif
}

bool ReadInputLine(const std::string& prompt, std::string& line) {
#ifdef ZEMHOST_HAVE_LIBEDIT
    if (IsStdinTerminal()) {
        char* text = readline(prompt.c_str());
        if (text == nullptr) return false;
        // The string takes a copy, since readline's buffer is freed below.
        line = text;
        if (!line.empty()) add_history(text);
        std::free(text);
        return true;
    }
#endif
    if (IsStdinTerminal()) {
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
    }
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
    // A last line without a newline still counts; only an end with nothing read returns false.
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
