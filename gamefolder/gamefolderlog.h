#pragma once

#include <QLoggingCategory>

// "korvel.gamefolder": what this subsystem tells the log.
Q_DECLARE_LOGGING_CATEGORY(gameFolderLog)
