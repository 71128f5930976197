// PLACEHOLDER: replaced by the real implementation
#include "address/gate_checks.h"
int32_t SingleParse(CallRecord*) { return 2; }
int32_t BlockParse(CallRecord*) { return 2; }
