#pragma once

#include "options/remoteoptions.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a signed options file states about its own publication, besides its
// signature: when it stops being trusted, whether it resets the sequence,
// and for every patch list the role, SHA-256 and length of the one file that
// may stand in its place.
//
// The sequence is the publisher's clock at publishing, in seconds since 1970
// (UTC), or one more than the previous publication's when that is higher. So
// a genuine sequence never lies past its own publication's expiry, and no
// publication is valid for more than MaxExpiresDays: an expiry further ahead
// of this machine's clock than MaxValidityDays cannot be genuine.

// The longest a publisher makes a publication valid.
constexpr qint64 MaxExpiresDays = 30;
// That, and a day for clocks that run behind the publisher's.
constexpr qint64 MaxValidityDays = MaxExpiresDays + 1;
constexpr qint64 SecondsPerDay = 24 * 60 * 60;

// The role of a patch list: the client's own list, or a language's.
const QString CommonListRole = QStringLiteral("common");
const QString LanguageListRole = QStringLiteral("language");

// The role a list announced under `lang` must carry.
QString expectedListRole(const QString& lang);

// An expiry as written on the options file, "YYYY-MM-DDTHH:MM:SSZ" (UTC):
// seconds since 1970; none when the text is anything else, a date that does
// not exist included.
std::optional<qint64> parseExpiry(const QString& text);
QString formatExpiry(qint64 secondsSinceEpoch);

// A list's "sha256" attribute: 64 lower-case hexadecimal digits.
bool isSha256Text(const QString& text);
// A list's "length" attribute: a decimal byte count, -1 when it is no such number.
qint64 parseListLength(const QString& text);

// Why `body` may not stand in the place of `list`: another role than its
// place has, or another length or SHA-256 than the options name; empty when
// it may.
QString listSnapshotMismatch(const PatchListInfo& list, const QByteArray& body);

// How the verified options' own terms judge them, `storedSequence` being
// the newest publication this game folder took before and `now` this
// machine's clock.
struct PublicationTerms
{
    enum Verdict { Accepted, OutOfDate, Refused };
    Verdict verdict = Refused;
    QString reason; // for the log
};
PublicationTerms judgePublication(const RemoteOptions& options, quint64 sequence, quint64 storedSequence,
                                  qint64 now);
