/*
 * Chooses which serving place a transfer asks next, and keeps each place's failures in a row and
 * set-aside deadline. pick() narrows the untried places to those in reach and of the lowest order,
 * then chooses among them by smooth weighted round robin, so every call changes the candidates'
 * running weights. reportFailure() calls setAside(), which stamps a deadline from the injected
 * clock; inReach() compares that deadline with the clock's current reading.
 */
#include "net/mirrorset.h"
#include "net/netlog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QStringList>

#include <limits>

namespace {

qint64 steadyMs()
{
    // The static timer starts on the first call, so readings count from then.
    static QElapsedTimer sinceStart;
    if (!sinceStart.isValid())
        sinceStart.start();
    // Never 0, which marks a place in reach.
    return sinceStart.elapsed() + 1;
}

} // namespace

MirrorSet::MirrorSet()
    : MirrorSet(QString(), {})
{
}

MirrorSet::MirrorSet(const QString& primaryBase, const QList<Mirror>& mirrors, Clock clock)
    : clock(clock ? std::move(clock) : Clock(steadyMs))
{
    // Place 0 is the primary even when its base is empty; a mirror with the primary's base
    // replaces only its order and weight instead of adding a place.
    places.append(Place{Mirror{primaryBase, 0, 1}});
    if (primaryBase.isEmpty())
        return;
    for (const Mirror& mirror : mirrors) {
        if (mirror.baseUrl == primaryBase)
            places.first().mirror = mirror;
        else
            places.append(Place{mirror});
    }
}

QString MirrorSet::names(const QSet<int>& chosen) const
{
    QStringList named;
    for (int place = 0; place < size(); ++place) {
        if (chosen.contains(place))
            named << name(place);
    }
    return named.join(QLatin1Char(' '));
}

bool MirrorSet::covers(const QString& url) const
{
    const QString& base = places.first().mirror.baseUrl;
    return !base.isEmpty() && url.startsWith(base);
}

QString MirrorSet::locate(const QString& url, int place) const
{
    if (place == 0 || !covers(url))
        return url;
    return places.at(place).mirror.baseUrl + url.mid(places.first().mirror.baseUrl.size());
}

bool MirrorSet::inReach(int place, qint64 now) const
{
    return places.at(place).setAsideUntil <= now;
}

int MirrorSet::pick(const QString& url, const QSet<int>& tried)
{
    if (!covers(url))
        return tried.contains(0) ? -1 : 0;
    const qint64 now = clock();
    bool anyInReach = false;
    for (int i = 0; i < size() && !anyInReach; ++i)
        anyInReach = inReach(i, now);
    // The candidates: untried places in reach (all untried ones when every
    // place is set aside), of the lowest order among them.
    QVector<int> candidates;
    int bestOrder = std::numeric_limits<int>::max();
    for (int i = 0; i < size(); ++i) {
        if (tried.contains(i) || (anyInReach && !inReach(i, now)))
            continue;
        const int order = places.at(i).mirror.order;
        if (order < bestOrder) {
            bestOrder = order;
            candidates.clear();
        }
        if (order == bestOrder)
            candidates.append(i);
    }
    if (candidates.isEmpty())
        return -1;
    int total = 0;
    int chosen = candidates.first();
    // Each candidate gains its weight, the highest running weight wins (the first on a tie), and
    // the winner pays back the sum. Weights A=2, B=1 give 2,1 so A, now -1; then 1,2 so B, now -1;
    // then 3,0 so A: the order A, B, A.
    for (int i : qAsConst(candidates)) {
        Place& place = places[i];
        place.currentWeight += place.mirror.weight;
        total += place.mirror.weight;
        if (place.currentWeight > places.at(chosen).currentWeight)
            chosen = i;
    }
    places[chosen].currentWeight -= total;
    return chosen;
}

// A place set aside stays aside for its while: an archive it sent whole may
// still fail its checks.
void MirrorSet::reportSuccess(int place)
{
    places[place].failuresInARow = 0;
}

void MirrorSet::reportFailure(int place)
{
    if (++places[place].failuresInARow >= FailuresBeforeSetAside)
        setAside(place);
}

void MirrorSet::setAside(int place)
{
    if (size() == 1)
        return; // the one place is asked again however it fails
    Place& aside = places[place];
    if (aside.setAsideUntil == 0)
        qCInfo(netLog).noquote() << "Mirror set aside for" << SetAsideMs / 1000 << "s:" << aside.mirror.baseUrl;
    // Setting aside again restarts the while from now; the count restarts too, so two more
    // failures are needed once it ends.
    aside.setAsideUntil = clock() + SetAsideMs;
    aside.failuresInARow = 0;
}

bool MirrorSet::isSetAside(int place) const
{
    return !inReach(place, clock());
}
