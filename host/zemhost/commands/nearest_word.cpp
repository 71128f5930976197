/*
 * Picks the listed word fewest single-character edits from a typed one, measuring candidates with
 * a one-row edit-distance table.
 */
#include "host/zemhost/commands/nearest_word.h"
#include <algorithm>

std::string FindNearestWord(const std::string& word, const std::vector<std::string>& names, bool longOnly) {
    std::string best;
    size_t bestDistance = 3;   // farther than two edits is no longer a typo
    for (const std::string& name : names) {
        if (longOnly && name.size() <= 2) continue;
        size_t distance = MeasureEditDistance(word, name);
        // Strictly less, so the earlier of two equally near names wins.
        if (distance < bestDistance) bestDistance = distance, best = name;
    }
    return best;
}

size_t MeasureEditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            // Here row[j] still holds the previous row's value and row[j - 1] this row's; swapped
            // letters cost two edits, so "raed" to "read" gives 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}
