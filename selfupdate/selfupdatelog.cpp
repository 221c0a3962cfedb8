/*
 * Defines the logging category that the self-update code writes to.
 */
#include "selfupdate/selfupdatelog.h"

Q_LOGGING_CATEGORY(selfUpdateLog, "korvel.selfupdate")
