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

// The same file as a bare descriptor, for a reader that takes the bytes in blocks of its own
// and needs no stream: -1 where OpenRegularFile gives null.
int OpenRegularFileDescriptor(const char* name);
// Up to `size` bytes; 0 at the end of the file, -1 on an error.
int ReadRegularFile(int descriptor, void* buffer, int size);
void CloseRegularFile(int descriptor);
}
