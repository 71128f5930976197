// A library file examined before any loader sees it, and its first load tried where a crash
// of the loader cannot take zemhost down: zemhost check is the tool that names a bad library,
// so a cut, foreign or damaged file must come out as words, not as a crash or a hang.
#pragma once
#include <string>

// The file is a regular file, a shared library of this program's machine and word size, its
// headers and tables within the file. False with why, a sentence that names the file.
bool ExamineLibraryFile(const std::string& path, std::string& why);
// Loads the library in a child process first (where the system allows one); false with why
// when the loader crashed or hung there. A load that merely fails is left to the real one.
bool TryLoadApart(const std::string& path, std::string& why);

#ifdef _WIN32
// The hidden first argument with which zemhost.exe starts itself to try a load apart; not an
// option of the command line.
inline constexpr char loadProbeArgument[] = "--load-probe";
// The child's side: loads the library as the real load does; exit status 0 when loaded, 1 when
// refused, the code of the exception when the loader crashed.
int RunLoadProbe(const std::string& path);
#endif
