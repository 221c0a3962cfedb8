#pragma once

#include <QLoggingCategory>

// "korvel.news": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(newsLog)
