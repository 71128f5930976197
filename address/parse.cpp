// PLACEHOLDER: replaced by the real implementation
#include "address/parse.h"
int32_t Parse(CallRecord*) { return 1; }
