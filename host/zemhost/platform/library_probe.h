// What zemhost check needs of the operating system's loader: the card library found and loaded
// as the driver's own loader would find it, the functions a library offers, and the files the
// process ended up with.
#pragma once
#include <string>
#include <vector>

struct CardFunction {
    const char* name;
    int ordinal;   // Windows binds the driver to the card library by these numbers alone
};
extern const CardFunction cardFunctions[10];

struct ProbedLibrary {
    void* handle = nullptr;
    std::string path;   // the file the loader took
    std::string why;    // why nothing was loaded
    bool refused = false;   // the file is there but is no library this program can load (why says)
};

// The card library's file name: CIF32DLL.DLL or libcif32.so.
std::string NameCardLibrary();
// Where the driver's loader looks for the card library, in its order, as one line of text.
std::string DescribeCardSearch(const std::string& driverPath);
// Finds and loads the card library before the driver, so that the driver binds to this one.
// Each file is examined, and loaded apart first, before zemhost loads it (library_file.h).
ProbedLibrary LoadCardLibrary(const std::string& driverPath);
// Windows binds the card functions by ordinal, Linux by name.
bool BindsCardByOrdinal();
// Whether the library offers the function (by ordinal on Windows, by name elsewhere), and under
// which name it is exported there.
bool FindCardFunction(const ProbedLibrary& card, const CardFunction& function, std::string& exportedAs);
ProbedLibrary LoadDriverModule(const std::string& path);
// The names a loaded library exports (its defined dynamic symbols on Linux).
std::vector<std::string> ListLibraryExports(const ProbedLibrary& library);
// The file of the card library and of the host runtime that the process holds now.
std::string FindLoadedCardPath(const ProbedLibrary& driver);
std::string FindHostRuntimePath();
std::string FindWorkingDirectory();
char PathSeparator();
bool FileHoldsText(const std::string& path, const std::string& text);
