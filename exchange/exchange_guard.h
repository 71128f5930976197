// The exchange view comes from the host anew with every call, so its fields are checked
// before they index a table or a buffer, or give a shift. A gate that fails is logged
// with its values and refused.
#pragma once
#include "host_records.h"

bool SingleGateIsSound(const char* function, const GateRecord::ExchangeView* gate);
bool BlockGateIsSound(const char* function, const GateRecord::ExchangeView* gate);
