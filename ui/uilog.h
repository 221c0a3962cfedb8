#pragma once

#include <QLoggingCategory>

// "korvel.ui": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(uiLog)
