/*
 * Defines the net subsystem's logging category declared in its header.
 */
#include "net/netlog.h"

Q_LOGGING_CATEGORY(netLog, "korvel.net")
