/*
 * Turns the `--mirror` command-line values into Mirror records. Each value is split at commas, and
 * trailing order= and weight= settings are peeled off and range-checked. The rest becomes the
 * folder address. The whole list is then checked for its size and for repeated addresses, and any
 * rejection throws PublishError quoting the argument as given.
 */
#include "tools/publish/mirrorargument.h"

#include "options/mirrorlist.h"
#include "tools/publish/publisherror.h"

namespace {

int boundedNumber(const QString& argument, const QString& text, int low, int high)
{
    bool ok = false;
    // toInt fails on empty text, on non-digits and on values beyond int, so "order=" or "weight=x"
    // is rejected the same way as an out-of-range number.
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        throw PublishError(QStringLiteral("--mirror \"%1\": %2 is not a number from %3 to %4")
                               .arg(argument, text)
                               .arg(low)
                               .arg(high));
    return value;
}

Mirror parseMirrorArgument(const QString& argument)
{
    QStringList parts = argument.split(QLatin1Char(','));
    Mirror mirror;
    // Settings are taken from the end: the address itself may hold a comma.
    while (parts.size() > 1) {
        const QString& last = parts.constLast();
        if (last.startsWith(QLatin1String("order=")))
            mirror.order = boundedNumber(argument, last.mid(6), 0, MaxMirrorOrder);
        else if (last.startsWith(QLatin1String("weight=")))
            mirror.weight = boundedNumber(argument, last.mid(7), 1, MaxMirrorWeight);
        else
            break;
        parts.removeLast();
    }
    mirror.baseUrl = parts.join(QLatin1Char(','));
    if (!mirror.baseUrl.endsWith(QLatin1Char('/')))
        mirror.baseUrl += QLatin1Char('/');
    if (!isMirrorBase(mirror.baseUrl))
        throw PublishError(QStringLiteral("--mirror \"%1\" is no http:// or https:// address of a folder without a "
                                          "user name, password, query or fragment")
                               .arg(argument));
    return mirror;
}

} // namespace

QList<Mirror> parseMirrorArguments(const QStringList& arguments)
{
    if (arguments.size() > MaxMirrors)
        throw PublishError(QStringLiteral("at most %1 mirrors: players' updaters read no more").arg(MaxMirrors));
    QList<Mirror> mirrors;
    for (const QString& argument : arguments) {
        const Mirror mirror = parseMirrorArgument(argument);
        for (const Mirror& other : qAsConst(mirrors)) {
            if (other.baseUrl == mirror.baseUrl)
                throw PublishError(QStringLiteral("mirror %1 is given twice").arg(mirror.baseUrl));
        }
        mirrors.append(mirror);
    }
    return mirrors;
}
