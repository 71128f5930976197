// Files zemhost makes for itself beside a path the user named (a script, a picture being
// drawn): each made anew under a name no one else holds, never an existing file nor through a
// link, and later put in the named place whole or removed.
#pragma once
#include <cstdio>
#include <string>

// Creates BASE.XXXXXXXX SUFFIX, a name not taken before, and opens it for writing; private
// gives it to the user alone (on POSIX mode 0600; otherwise the usual mode of a new file).
// Null with why when no such file can be made.
FILE* CreateNewFile(const std::string& base, const std::string& suffix, bool isPrivate, std::string& path,
                    std::string& why);
// Renames FROM to TO, replacing what TO named (a link itself, not its target); false with why.
bool PutFileInPlace(const std::string& from, const std::string& to, std::string& why);
