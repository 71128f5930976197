// PLACEHOLDER: replaced by the real implementation
#include "exchange/block.h"
int32_t BlockRead(CallRecord*) { return 2; }
int32_t BlockWrite(CallRecord*) { return 2; }
