/*
 * Defines the logging category that the updater's messages are written under.
 */
#include "updater/updaterlog.h"

Q_LOGGING_CATEGORY(updaterLog, "korvel.updater")
