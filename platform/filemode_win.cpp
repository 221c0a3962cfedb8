/*
 * Windows builds report success, as there is no execute bit.
 */
#include "platform/filemode.h"

bool makeExecutable(QFile&)
{
    return true;
}
