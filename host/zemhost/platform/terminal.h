// The terminal zemhost writes to: whether there is one, its size, redrawing lines.
#pragma once
#include <cstdio>

bool IsStderrTerminal();
bool IsStdoutTerminal();
bool IsStdinTerminal();
// Whether lines on the stream (stdout or stderr) can be redrawn: a terminal that takes cursor
// movement (not TERM=dumb) on POSIX, a console on Windows. Anything else gets plain lines.
bool CanRedrawLines(FILE* stream);
// Rows and columns of the terminal on standard output (or error); false when there is none.
bool MeasureTerminal(int& rows, int& columns);
// Cursor work for a stream that CanRedrawLines: ANSI sequences on POSIX, the console API on
// Windows, where not every console (older Windows, Wine's) acts on the sequences.
void EraseLine(FILE* stream);              // the current line, the cursor at its start
void MoveUpLines(FILE* stream, int lines);  // to the start of a line further up
void EraseBelow(FILE* stream);             // from the cursor to the end of the screen
void ClearScreen(FILE* stream);            // the whole screen, the cursor at its top left
// UTF-8 output on the Windows console; a no-op elsewhere.
void UseUtf8Console();
