#include "options/publication.h"

#include "trust/updatesignature.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// Digits only, no sign, no spaces: what a publisher writes.
std::optional<qint64> decimal(const QStringRef& text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Why the options' lists do not each name the one file of their place.
QString snapshotProblem(const RemoteOptions& options)
{
    if (options.patchLists.isEmpty())
        return QStringLiteral("it names no patch list");
    for (const PatchListInfo& list : options.patchLists) {
        if (list.role != expectedListRole(list.lang) || list.sha256.isEmpty() || list.length < 0)
            return QStringLiteral("the patch list for [%1] has no role, SHA-256 and length of its own")
                .arg(list.lang);
    }
    return {};
}

} // namespace

QString expectedListRole(const QString& lang)
{
    return lang.isEmpty() ? CommonListRole : LanguageListRole;
}

std::optional<qint64> parseExpiry(const QString& text)
{
    // Exactly 2026-12-23T07:00:00Z: one form, so that no reading of a
    // time zone or a fraction can move it.
    if (text.size() != 20 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char('T') || text.at(13) != QLatin1Char(':')
        || text.at(16) != QLatin1Char(':') || text.at(19) != QLatin1Char('Z'))
        return std::nullopt;
    const auto field = [&text](int from, int length) { return decimal(text.midRef(from, length)); };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const QDate date(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day));
    const QTime time(static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*second));
    if (!date.isValid() || !time.isValid() || *year < 1970)
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

QString formatExpiry(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

bool isSha256Text(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}

qint64 parseListLength(const QString& text)
{
    return decimal(QStringRef(&text)).value_or(-1);
}

QString listSnapshotMismatch(const PatchListInfo& list, const QByteArray& body)
{
    if (list.role != expectedListRole(list.lang))
        return QStringLiteral("its place [%1] is announced with the role \"%2\"").arg(list.lang, list.role);
    if (body.size() != list.length)
        return QStringLiteral("it is %1 bytes long, the options name %2").arg(body.size()).arg(list.length);
    if (QString::fromLatin1(UpdateSignature::sha256Hex(body)) != list.sha256)
        return QStringLiteral("its SHA-256 is not the one the options name");
    return {};
}

PublicationTerms judgePublication(const RemoteOptions& options, quint64 sequence, quint64 storedSequence,
                                  qint64 now)
{
    if (options.expiresAt <= 0)
        return {PublicationTerms::Refused, QStringLiteral("it carries no expiry")};
    const QString snapshot = snapshotProblem(options);
    if (!snapshot.isEmpty())
        return {PublicationTerms::Refused, snapshot};
    const quint64 expires = quint64(options.expiresAt);
    // Whatever key signed it, a sequence past its own expiry or an expiry
    // beyond the longest validity is no publisher's clock: storing it would
    // lock out every genuine publication after it.
    if (sequence > expires || options.expiresAt > now + MaxValidityDays * SecondsPerDay)
        return {PublicationTerms::Refused,
                QStringLiteral("publication %1, valid until %2, lies in the future")
                    .arg(sequence)
                    .arg(formatExpiry(options.expiresAt))};
    if (options.expiresAt <= now)
        return {PublicationTerms::OutOfDate,
                QStringLiteral("publication %1 expired at %2").arg(sequence).arg(formatExpiry(options.expiresAt))};
    if (sequence >= storedSequence)
        return {PublicationTerms::Accepted, QString()};
    // A reset is taken only over a sequence that no publication could have
    // carried while this one is valid, so replaying it never rolls back.
    if (options.sequenceReset && storedSequence > expires)
        return {PublicationTerms::Accepted,
                QStringLiteral("sequence reset from %1 to %2").arg(storedSequence).arg(sequence)};
    return {PublicationTerms::Refused,
            QStringLiteral("publication %1 is older than %2").arg(sequence).arg(storedSequence)};
}
