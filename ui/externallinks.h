#pragma once

class QLabel;
class QUrl;

// The one way the program hands an address to the user's browser. Only
// absolute http and https addresses with a host are opened; anything else
// (file:, javascript:, custom schemes, relative or empty) is refused, so
// that text from a server or feed cannot start local programs or files.
// Returns whether the address was handed over.
bool openExternalUrl(const QUrl& url);

// Makes the links in a rich-text label open through openExternalUrl rather
// than straight through the desktop, which would open any scheme.
void routeLabelLinks(QLabel* label);
