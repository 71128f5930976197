// PLACEHOLDER: replaced by the real implementation
#include "card/bring_up.h"
int32_t InitCifDev(CallRecord*) { return 2; }
