#pragma once

#include <QString>

// Writes a new Ed25519 private key to `privateKeyFile` (created with mode
// 0600; an existing file is never overwritten) and returns the public key in
// the form KORVEL_UPDATE_PUBLIC_KEY takes. Throws PublishError.
QString runKeygen(const QString& privateKeyFile);

// The public key (base64) of an existing private key file; throws
// PublishError when the file cannot be read or holds no Ed25519 key.
QString publicKeyOfFile(const QString& privateKeyFile);
