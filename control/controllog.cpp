/*
 * Defines the logging category the control code logs its decisions through.
 */
#include "control/controllog.h"

Q_LOGGING_CATEGORY(controlLog, "korvel.control")
