/*
 * Defines the subsystem's log category declared in gamefolderlog.h.
 */
#include "gamefolder/gamefolderlog.h"

Q_LOGGING_CATEGORY(gameFolderLog, "korvel.gamefolder")
