#pragma once

#include <QLoggingCategory>

// "korvel.net": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(netLog)
