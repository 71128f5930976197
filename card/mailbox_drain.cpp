/*
 * A single get, waiting up to drainTimeoutMs, takes one leftover message into the area's reply.
 */
#include "card/mailbox_drain.h"
#include "card/card_port.h"
#include "card/mailbox.h"

short DrainMailbox(InstanceArea* area) {
    const short rc = CardPort().getMessage(area->cardNumber, sizeof(CifMessage), &area->reply, drainTimeoutMs);
    // Finding nothing gives 0, just as taking a message does.
    if (rc == DRV_DEV_GET_TIMEOUT || rc == DRV_DEV_GET_NO_MESSAGE) return 0;
    return rc;
}
