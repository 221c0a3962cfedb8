#pragma once

#include "options/mirrorlist.h"

#include <QMap>
#include <QString>
#include <QStringList>

// One patch list announced by the options file.
struct PatchListInfo
{
    qint32 id = 0;
    float version = 0.0f;
    QString lang;
    QString url;
    // What the signed options bind to this place (see options/publication.h):
    // "common" or "language", and the SHA-256 (empty when absent or
    // malformed) and length (-1) of the list file. Initialised here, so that
    // lists written as {id, version, lang, url} need not name them.
    QString role = QString();
    QString sha256 = QString();
    qint64 length = -1;
};

// What the options file tells the updater. Fields keep these initial values
// until a reply has been handled; handling a reply only ever writes fields.
struct RemoteOptions
{
    QString title;
    QString uid;
    QString optionsUrl;
    QMap<QString, PatchListInfo> patchLists; // keyed by lang; "" is the common list
    QString updaterUrl;
    QString updaterLocalName;
    float updaterVersion = 0.0f;
    qint32 fullCheckDays = 0;
    QString gameProgram = QStringLiteral("system\\Brinmoor.exe");
    bool closeUpdater = true;
    bool allowMultipleRun = false;
    QStringList hardCheckMasks;
    QStringList softCheckMasks;
    // Base64 Ed25519 signature of the updater archive ("signature" attribute
    // of <updater>); older clients ignore it.
    QString updaterSignature;
    // The "version" attribute of <updater> exactly as written: the release
    // signature covers this text, not the number read from it.
    QString updaterVersionText;
    // Base64 Ed25519 signature of UpdateSignature::releaseMessage() over the
    // archive, updaterVersionText and updaterLocalName ("releaseSignature").
    QString updaterReleaseSignature;
    // The publication sequence of an options file whose signature was
    // verified; 0 when it was not (a build without keys). The patch lists of
    // the run must be signed and of this publication or a newer one.
    quint64 verifiedSequence = 0;
    // When the publication stops being trusted ("expires" on the document
    // element), seconds since 1970; 0 when absent or malformed.
    qint64 expiresAt = 0;
    // "sequence_reset" on the document element: the operator's recovery from
    // a sequence stored too far ahead.
    bool sequenceReset = false;
    // Copies of the lists and archives elsewhere ("mirrors"); the first
    // element counts, like a patch list's.
    MirrorList mirrorList;
};

// Whether the body can be an options document: well-formed XML nested no
// deeper than MaxXmlElementDepth, and no web page (an error or portal page
// in XHTML). Anything else is what a broken network gives, not the server.
bool isOptionsDocument(const QByteArray& body);

// Applies an options document to the record in place, as the loader does
// with a reply body. Whether the body was an options document (see
// isOptionsDocument); a body that is not leaves the record unchanged.
bool applyOptionsDocument(const QByteArray& body, RemoteOptions& options);

// The options file URL: KORVEL_OPTIONS_URL when set, else the build setting.
QString optionsFileUrl();
