// The simulated card's own files (its trace, the plant's kept values), opened without ever
// waiting on what stands under their names, and the checks that keep another user's files out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cifsim {

// Opens `path` for appending (made, for this user only, when missing); null with the reason in
// `refusal` when it cannot be opened or is not a regular file (a FIFO, a device, a directory).
std::FILE* OpenForAppending(const std::string& path, std::string& refusal);
// Reads up to `most` bytes of a regular file. False for a missing file (refusal empty) and for
// anything else under the name (refusal says what).
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal);
// As ReadRegularFile, and the file must be this user's.
bool ReadOwnFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal);
// A folder fit for this user's files: a directory of this user or of root that no other user can
// write to, unless the sticky bit keeps them from replacing files they do not own.
bool FolderIsSafe(const std::string& folder, std::string& refusal);
// Replaces `path` by `bytes` as a whole: written to a file of a unique name beside it, then
// renamed over it, so that a reader sees the old content or the new, never part of either.
bool ReplaceWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& refusal);

}   // namespace cifsim
