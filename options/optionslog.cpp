/*
 * Defines the logging category the options code writes its debug lines to.
 */
#include "options/optionslog.h"

Q_LOGGING_CATEGORY(optionsLog, "korvel.options")
