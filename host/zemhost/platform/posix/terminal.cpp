#include "host/zemhost/platform/terminal.h"
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

bool IsStderrTerminal() { return isatty(2) == 1; }
bool IsStdoutTerminal() { return isatty(1) == 1; }
bool IsStdinTerminal() { return isatty(0) == 1; }
bool MeasureTerminal(int& rows, int& columns) {
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) != 0 && ioctl(2, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

bool CanRedrawLines(FILE* stream) {
    if (isatty(fileno(stream)) != 1) return false;
    // A terminal that says nothing of itself, or calls itself dumb, prints escapes as text.
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

void EraseLine(FILE* stream) { std::fputs("\r\033[K", stream); }
void MoveUpLines(FILE* stream, int lines) {
    if (lines > 0) std::fprintf(stream, "\r\033[%dA", lines);
}
void EraseBelow(FILE* stream) { std::fputs("\033[J", stream); }
void ClearScreen(FILE* stream) { std::fputs("\033[H\033[2J", stream); }
void UseUtf8Console() {}
