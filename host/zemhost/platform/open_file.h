// What zemhost's output needs of an open file beyond the C library's streams: whether it is a
// regular file, cutting it back to the whole records it holds, and whether it was removed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

bool IsRegularFile(std::FILE* file);
// The bytes the file holds now; -1 when that cannot be told.
int64_t MeasureFile(std::FILE* file);
// Cuts the file to its first bytes (a record cut short by a full disk is taken away again).
bool CutFileTo(std::FILE* file, int64_t bytes);
// The file was removed from its folder while open, so that what is written to it is lost.
bool HasFileVanished(std::FILE* file);
bool IsDirectory(const std::string& path);
// A write failed with this error code (errno) because the file is a pipe whose reader went away;
// with code 0 (the code was lost), whether the file is such a pipe now.
bool IsClosedPipe(std::FILE* file, int code);
// The system's words for an error code (errno).
std::string DescribeErrorCode(int code);
