// The word of a list nearest to a mistyped one, for "did you mean" (the command line and the
// shell say it alike).
#pragma once
#include <string>
#include <vector>

// The nearest of names within two edits (and never a name of two characters or fewer when
// longOnly), or empty when none is that near.
std::string FindNearestWord(const std::string& word, const std::vector<std::string>& names, bool longOnly);
size_t MeasureEditDistance(const std::string& a, const std::string& b);
