#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

// One place that serves a copy of the publication: its base address, the
// order in which it is asked (lower first) and, among places of one order,
// its share of the transfers.
struct Mirror
{
    QString baseUrl;
    int order = 1;
    int weight = 1;
};

// The places that serve the lists and archives of one publication. The
// primary (number 0) is the one the options' list addresses start with;
// every mirror serves the same tree below its own base. What a mirror sends
// is checked like what the primary sends, so a mirror is untrusted but safe:
// a bad one costs time, never a wrong file.
//
// Each transfer asks the best place it has not tried yet: the lowest order
// among the places in reach, spread over that order by weight. A place
// that fails FailuresBeforeSetAside times in a row, or sends a bad copy
// once, is set aside for SetAsideMs; while every place is set aside, all
// are in reach again, since one of them has to be asked.
class MirrorSet
{
public:
    static constexpr int FailuresBeforeSetAside = 2;
    static constexpr qint64 SetAsideMs = 120000;

    // Milliseconds of a steady clock; tests pass their own.
    using Clock = std::function<qint64()>;

    MirrorSet();
    // `primaryBase` empty: one place, every address as it is. The primary
    // is asked first (order 0, weight 1) unless `mirrors` names its base
    // with an order and weight of its own.
    MirrorSet(const QString& primaryBase, const QList<Mirror>& mirrors, Clock clock = Clock());

    int size() const { return int(places.size()); }
    QString name(int place) const { return places.at(place).mirror.baseUrl; }
    // The names of `chosen`, separated by spaces.
    QString names(const QSet<int>& chosen) const;
    // `url` (an address below the primary's base) on `place`. An address
    // outside the primary's base has one place only, the primary.
    QString locate(const QString& url, int place) const;
    bool covers(const QString& url) const;
    // How many places serve `url`.
    int placesFor(const QString& url) const { return covers(url) ? size() : 1; }

    // The place to ask next for `url`, none of `tried`; -1 when none is left.
    int pick(const QString& url, const QSet<int>& tried);

    void reportSuccess(int place);
    void reportFailure(int place);
    // At once: it sent something that was not the publication's.
    void setAside(int place);
    bool isSetAside(int place) const;

private:
    struct Place
    {
        Mirror mirror;
        int failuresInARow = 0;
        qint64 setAsideUntil = 0; // 0: in reach
        int currentWeight = 0;    // smooth weighted round robin
    };
    bool inReach(int place, qint64 now) const;

    QVector<Place> places;
    Clock clock;
};
