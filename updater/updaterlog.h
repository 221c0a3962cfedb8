#pragma once

#include <QLoggingCategory>

// "korvel.updater": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(updaterLog)
