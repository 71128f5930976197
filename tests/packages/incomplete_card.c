/* A card library without DevReset (ordinal 7): zemhost check must name what is missing. */
#if defined(_WIN32)
#define CARD_CALL __stdcall
#else
#define CARD_CALL
#endif
/* Stubs that leave their arguments untouched and return -1, so a caller can find these nine entry
   points but gets a failure from each. Adding DevReset here would take away the gap the check has
   to report. */
short CARD_CALL DevOpenDriver(unsigned short card) { return -1; }
short CARD_CALL DevCloseDriver(unsigned short card) { return -1; }
short CARD_CALL DevGetBoardInfo(unsigned short card, unsigned short size, void* buffer) { return -1; }
short CARD_CALL DevInitBoard(unsigned short card, void* reserved) { return -1; }
short CARD_CALL DevExitBoard(unsigned short card) { return -1; }
/* The parameter lists matter though unused: under 32-bit __stdcall the callee removes its
   arguments from the stack. */
short CARD_CALL DevPutMessage(unsigned short card, void* message, unsigned long timeoutMs) { return -1; }
short CARD_CALL DevGetMessage(unsigned short card, unsigned short size, void* message, unsigned long timeoutMs) { return -1; }
short CARD_CALL DevGetTaskState(unsigned short card, unsigned short task, unsigned short size, void* buffer) { return -1; }
short CARD_CALL DevGetInfo(unsigned short card, unsigned short number, unsigned short size, void* buffer) { return -1; }
