/*
 * Defines the uiLog category; its messages appear in the log under "korvel.ui".
 */
#include "ui/uilog.h"

Q_LOGGING_CATEGORY(uiLog, "korvel.ui")
