// PLACEHOLDER: replaced by the real implementation
#include "card/request.h"
int32_t SendRequest(uint32_t, const GateRecord::ExchangeView*, InstanceArea*) { return 2; }
int32_t SendAbort(InstanceArea*, uint8_t) { return 2; }
int32_t AutoCheckCommState(InstanceArea*) { return 2; }
int32_t WaitForTokenRing(InstanceArea*, uint8_t) { return 2; }
