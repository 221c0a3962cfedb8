#pragma once

class QString;
class QTranslator;

// Loads the catalogue "app_<language>" from the bundle's ":/locale" into
// `translator`. When it is missing it writes the debug line
// Failed to load "app_<language>" locale
// and tries the Russian, then the English catalogue under the bundle's older
// ":/resources/locale". If nothing loads the translator stays empty and the
// program shows its English source texts.
void loadCatalogue(QTranslator& translator, const QString& language);
