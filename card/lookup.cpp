// PLACEHOLDER: replaced by the real implementation
#include "card/lookup.h"
int32_t GetObjectByName(CallRecord*, uint8_t, const char*, uint8_t*) { return 2; }
