// PLACEHOLDER: replaced by the real implementation
#include "entry/entry.h"
int32_t WarmStart(CallRecord*) { return 2; }
