#pragma once

#include <QLoggingCategory>

// "korvel.options": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(optionsLog)
