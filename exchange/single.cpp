// PLACEHOLDER: replaced by the real implementation
#include "exchange/single.h"
int32_t SingleRead(CallRecord*) { return 2; }
int32_t SingleWrite(CallRecord*) { return 2; }
