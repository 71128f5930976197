// Opening the driver's own files.
#pragma once
#include <cstdio>

// C linkage: plain symbol names, so that a test can put a wrapper between the driver and one
// of these functions at link time (--wrap=NAME).
extern "C" {

// Opens a regular file for reading its bytes as they are (binary mode, the same on every
// platform); null for a missing file and for anything that is not a regular file (a FIFO, a
// device, a directory), without waiting on it.
std::FILE* OpenRegularFile(const char* name);
}
