/*
 * Builds run configurations: the plain constructor leaves both key lists empty, while ofThisBuild
 * fills them with this build's metadata and program keys.
 */
#include "control/runconfiguration.h"

#include "trust/updatesignature.h"

RunConfiguration::RunConfiguration(const QString& language)
    : language(language)
{
}

RunConfiguration RunConfiguration::ofThisBuild(const QString& language)
{
    RunConfiguration configuration(language);
    configuration.metadataKeys = UpdateSignature::buildPublicKeys();
    configuration.programKeys = UpdateSignature::buildProgramKeys();
    return configuration;
}
