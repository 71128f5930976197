// Lines typed by the user or read from a script: with line editing and history (libedit) when
// standard input is a terminal and the build has the library, plain lines otherwise.
#pragma once
#include <string>

// False at the end of input. The prompt is shown only on a terminal.
bool ReadInputLine(const std::string& prompt, std::string& line);
// Whether lines are edited (libedit on a terminal).
bool EditsLines();
