// Alone in its file: a program built with other keys (the end-to-end test's
// updater) compiles this file with its own settings header, and its object
// then takes the place of the library's.
#include "trust/updatesignature.h"

#include "buildconfig.h"

QStringList UpdateSignature::buildPublicKeys()
{
    return parsePublicKeys(QStringLiteral(KORVEL_BUILD_UPDATE_PUBLIC_KEY));
}

QStringList UpdateSignature::buildProgramKeys()
{
    return parsePublicKeys(QStringLiteral(KORVEL_BUILD_PROGRAM_PUBLIC_KEY));
}
