#pragma once

#include <QLoggingCategory>

// "korvel.selfupdate": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(selfUpdateLog)
