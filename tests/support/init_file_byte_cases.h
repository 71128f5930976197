// Initialization files whose bytes the C runtime of one platform would read otherwise than the
// other's (CR before CR LF, Ctrl-Z, a byte-order mark), with the log and the letters each must
// give on every platform. Shared by the unit tests and the Windows DLL's tests under Wine.
#pragma once
#include <string>
#include <vector>

struct InitFileLetter {
    char letter;
    int cr;
    char protocol;
    char format;
};

struct InitFileByteCase {
    const char* what;
    std::string content;
    int card;
    std::vector<std::string> log;  // from "Opening init file" to the reader's last message
    std::vector<InitFileLetter> letters;  // every letter defined afterwards
};

inline std::vector<InitFileByteCase> InitFileByteCases(const std::string& file) {
    auto head = [&file](int card) {
        return std::vector<std::string>{
            "RARUR> Opening init file " + file,
            "RARUR> Init file " + file + " opened",
            "RARUR> Detected initalization for card " + std::to_string(card),
            "RARUR> No SWAP=X in INT file. Integer/long integer will be swapped.",
            "RARUR> No CONVERT=X in INT file.\n",
            "RARUR> Floating points values will NOT\n",
            "RARUR> Be converted from / to Siemens values\n",
        };
    };
    auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const std::string readOk = "RARUR> Init file " + file + " read without errors (";
    const std::string defaults = "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)";
    const std::string line28 = "D = 4, 2, N, 0              ";  // 28 characters
    const InitFileLetter d{'D', 4, '2', 'N'};
    const InitFileLetter e{'E', 5, '7', 'N'};
    const std::vector<InitFileLetter> defaultsAndD{{'A', 1, '7', 'N'}, {'B', 2, '7', 'N'}, {'C', 3, '7', 'N'}, d};
    return {
        {"a CR before CR LF is a character of the line", "CARD=0\r\nD = 4, 2, N, 0\r\r\n", 0,
         with(head(0), {"RARUR> D = 4, 2, N, 0\r\n", readOk + "2 lines).\n"}), {d}},
        {"28 characters, CR CR LF: a line of 29, then an empty one", "CARD=0\r\n" + line28 + "\r\r\nE = 5, 7, N, 0\r\n", 0,
         with(head(0), {"RARUR> " + line28 + "\r", "RARUR> \n",
                        "RARUR> ERROR in File " + file + " in Line 3.(arg cnt)", defaults}),
         defaultsAndD},
        {"a Ctrl-Z after the last line ends the file", "CARD=0\r\nD = 4, 2, N, 0\r\n\x1A", 0,
         with(head(0), {"RARUR> D = 4, 2, N, 0\n", readOk + "2 lines).\n"}), {d}},
        {"nothing after a Ctrl-Z is read", "CARD=0\r\nD = 4, 2, N, 0\r\n\x1A" "E = 5, 7, N, 0\r\n", 0,
         with(head(0), {"RARUR> D = 4, 2, N, 0\n", readOk + "2 lines).\n"}), {d}},
        {"characters before a Ctrl-Z are a last line", "CARD=0\nD = 4, 2, N, 0\nE = 5, 7, N, 0\x1A\nF = 6, 7, N, 0\n", 0,
         with(head(0), {"RARUR> D = 4, 2, N, 0\n", "RARUR> E = 5, 7, N, 0", readOk + "3 lines).\n"}), {d, e}},
        {"a byte-order mark at the start is skipped", "\xEF\xBB\xBF" "CARD=1\r\nD = 4, 2, N, 0\r\n", 1,
         with(head(1), {"RARUR> D = 4, 2, N, 0\n", readOk + "2 lines).\n"}), {d}},
    };
}
