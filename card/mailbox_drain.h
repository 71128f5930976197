// Emptying the card's mailbox of one message left from an exchange that was given up.
#pragma once
#include "instance_area.h"

// The message, if one waits, lands in `reply` and is not looked at. Returns the get's result
// when it failed other than by finding no message, else 0.
short DrainMailbox(InstanceArea* area);
