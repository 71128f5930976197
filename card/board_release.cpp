#include "card/board_release.h"
#include "card/card_port.h"

BoardRelease ReleaseBoard(unsigned short card) {
    const short exitCode = CardPort().exitBoard(card);
    const short closeCode = CardPort().closeDriver(card);
    return {exitCode, closeCode};
}
