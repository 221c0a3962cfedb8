/*
 * Defines the news subsystem's logging category declared in its header.
 */
#include "news/newslog.h"

Q_LOGGING_CATEGORY(newsLog, "korvel.news")
