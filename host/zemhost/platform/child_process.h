// Running another program (gnuplot, say) from zemhost.
#pragma once
#include <string>
#include <vector>

// Runs a program with its arguments, without a shell in between, and waits for it; gives its
// exit status, or -1 with why when it could not be started. PROGRAM without a directory is
// looked up in PATH.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why);
