#include "host/zemhost/platform/terminal.h"
#include <windows.h>
#include <io.h>
#include <initializer_list>

bool IsStderrTerminal() { return _isatty(2) != 0; }
bool IsStdoutTerminal() { return _isatty(1) != 0; }
bool IsStdinTerminal() { return _isatty(0) != 0; }

bool MeasureTerminal(int& rows, int& columns) {
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) {
            rows = info.srWindow.Bottom - info.srWindow.Top + 1;
            columns = info.srWindow.Right - info.srWindow.Left + 1;
            return rows > 0 && columns > 0;
        }
    }
    return false;
}

namespace {
HANDLE ConsoleOf(FILE* stream) { return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

// From the cursor to the end of its line, or with toEnd to the end of the buffer.
void BlankFromCursor(FILE* stream, bool toEnd) {
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    DWORD cells = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    if (toEnd) cells += static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y - info.dwCursorPosition.Y - 1);
    DWORD written = 0;
    FillConsoleOutputCharacterA(console, ' ', cells, info.dwCursorPosition, &written);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, info.dwCursorPosition, &written);
}
}

// Only the console API is used to move and blank: Wine's console and older Windows show
// ANSI sequences as text, and a console it is (not a file, not NUL, which _isatty also calls
// a character device) is what GetConsoleMode tells.
bool CanRedrawLines(FILE* stream) {
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = ConsoleOf(stream);
    return GetConsoleMode(console, &mode) && GetConsoleScreenBufferInfo(console, &info);
}

void EraseLine(FILE* stream) {
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    COORD start{0, info.dwCursorPosition.Y};
    SetConsoleCursorPosition(console, start);
    BlankFromCursor(stream, false);
}

void MoveUpLines(FILE* stream, int lines) {
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (lines <= 0 || !GetConsoleScreenBufferInfo(console, &info)) return;
    int row = info.dwCursorPosition.Y - lines;
    COORD start{0, static_cast<SHORT>(row < 0 ? 0 : row)};
    SetConsoleCursorPosition(console, start);
}

void EraseBelow(FILE* stream) { BlankFromCursor(stream, true); }

void ClearScreen(FILE* stream) {
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    COORD top{0, info.srWindow.Top};
    SetConsoleCursorPosition(console, top);
    BlankFromCursor(stream, true);
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }
