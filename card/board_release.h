// The release of the board and of the card library's driver at the end of an instance.
#pragma once

struct BoardRelease {
    short exitCode;    // the board's release, 0 when done
    short closeCode;   // the driver's close, 0 when done
};

// Both are tried whatever the first answered; the caller logs each result.
BoardRelease ReleaseBoard(unsigned short card);
