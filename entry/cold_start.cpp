// PLACEHOLDER: replaced by the real implementation
#include "entry/entry.h"
int32_t ColdStart(CallRecord*) { return 1; }
int32_t EndZem(CallRecord*) { return 0; }
