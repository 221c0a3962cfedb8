#pragma once

#include <QLoggingCategory>

// "korvel.control": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(controlLog)
