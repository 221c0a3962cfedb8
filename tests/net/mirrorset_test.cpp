// Which place a transfer asks: the order and weights of the mirrors, the
// failover of one transfer through every place, places set aside after
// failures or a bad copy and taken back after a while.
#include "net/mirrorset.h"

#include <QtTest>

namespace {

const QString Primary = QStringLiteral("http://127.0.0.1:1/site/");

// Mirror i (1-based) is http://127.0.0.1:<i+1>/; `orders` and `weights`
// give each place's, the primary's first.
MirrorSet makeSet(const QVector<int>& orders, const QVector<int>& weights, const qint64* now)
{
    // The primary's own order and weight come as an entry of its base.
    QList<Mirror> mirrors{Mirror{Primary, orders.first(), weights.first()}};
    for (int i = 1; i < orders.size(); ++i)
        mirrors.append(Mirror{QStringLiteral("http://127.0.0.1:%1/").arg(i + 1), orders.at(i), weights.at(i)});
    return MirrorSet(Primary, mirrors, [now] { return *now; });
}

// Every place one transfer would try for `url`, in order: "0.2.1".
QString failoverOrder(MirrorSet& set, const QString& url)
{
    QSet<int> tried;
    QStringList order;
    for (int place = set.pick(url, tried); place >= 0; place = set.pick(url, tried)) {
        tried.insert(place);
        order << QString::number(place);
    }
    return order.join(QLatin1Char('.'));
}

} // namespace

class MirrorSetTest : public QObject
{
    Q_OBJECT

private slots:
    void choices_data();
    void choices();
    void addresses_data();
    void addresses();
};

// A script of steps, each a letter and a place or a time:
//   p   one transfer's first choice, recorded
//   a   one transfer's whole failover: every place it would try, in order, recorded as one "a.b.c"
//   fN  place N failed   sN  place N served   xN  place N sent a bad copy
//   tN  N ms pass
void MirrorSetTest::choices_data()
{
    QTest::addColumn<QVector<int>>("orders");
    QTest::addColumn<QVector<int>>("weights");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("recorded");

    QTest::newRow("primary first, then the mirrors by order")
        << QVector<int>{0, 2, 1} << QVector<int>{1, 1, 1} << "a p" << "0.2.1 0";
    QTest::newRow("equal order spreads by weight")
        << QVector<int>{0, 0, 5} << QVector<int>{1, 3, 1} << "p p p p p p p p" << "1 0 1 1 1 0 1 1";
    QTest::newRow("a mirror of equal order still fails over to the rest")
        << QVector<int>{0, 0, 1} << QVector<int>{1, 1, 1} << "a a" << "0.1.2 1.0.2";
    QTest::newRow("one failure keeps the primary first")
        << QVector<int>{0, 1} << QVector<int>{1, 1} << "f0 p" << "0";
    QTest::newRow("failures in a row set it aside")
        << QVector<int>{0, 1, 2} << QVector<int>{1, 1, 1} << "f0 f0 p a" << "1 1.2";
    QTest::newRow("a success between failures keeps it")
        << QVector<int>{0, 1} << QVector<int>{1, 1} << "f0 s0 f0 p" << "0";
    QTest::newRow("a bad copy sets it aside at once")
        << QVector<int>{0, 1, 2} << QVector<int>{1, 1, 1} << "x1 a" << "0.2";
    QTest::newRow("taken back after a while")
        << QVector<int>{0, 1} << QVector<int>{1, 1} << "x0 p t119999 p t1 p" << "1 1 0";
    QTest::newRow("every place aside: all in reach again, by order")
        << QVector<int>{0, 1, 2} << QVector<int>{1, 1, 1} << "x0 x1 x2 a" << "0.1.2";
    QTest::newRow("one set aside is skipped by the failover")
        << QVector<int>{0, 1, 2} << QVector<int>{1, 1, 1} << "x0 a" << "1.2";
    QTest::newRow("a lone primary is never set aside")
        << QVector<int>{0} << QVector<int>{1} << "x0 f0 f0 f0 a" << "0";
}

void MirrorSetTest::choices()
{
    QFETCH(QVector<int>, orders);
    QFETCH(QVector<int>, weights);
    QFETCH(QString, script);
    QFETCH(QString, recorded);

    qint64 now = 1;
    MirrorSet set = makeSet(orders, weights, &now);
    const QString url = Primary + QStringLiteral("client/a.lzma");
    QStringList got;
    for (const QString& step : script.split(QLatin1Char(' '))) {
        const int value = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case 'p':
            got << QString::number(set.pick(url, {}));
            break;
        case 'a':
            got << failoverOrder(set, url);
            break;
        case 'f':
            set.reportFailure(value);
            break;
        case 's':
            set.reportSuccess(value);
            break;
        case 'x':
            set.setAside(value);
            break;
        case 't':
            now += value;
            break;
        default:
            QFAIL(qPrintable(step));
        }
    }
    QCOMPARE(got.join(QLatin1Char(' ')), recorded);
}

void MirrorSetTest::addresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("located");
    QTest::addColumn<QString>("firstChoices");

    QTest::newRow("below the base, on a mirror")
        << Primary + "client/data/a.bin.lzma" << 2 << "http://127.0.0.1:3/client/data/a.bin.lzma" << "0.1.2";
    QTest::newRow("below the base, on the primary") << Primary + "lang/ru/patchlist.xml" << 0
                                                    << Primary + "lang/ru/patchlist.xml" << "0.1.2";
    QTest::newRow("outside the base: one place")
        << "http://127.0.0.1:9/other/a.lzma" << 1 << "http://127.0.0.1:9/other/a.lzma" << "0";
    QTest::newRow("a prefix of the base is outside it")
        << "http://127.0.0.1:1/sitex/a.lzma" << 1 << "http://127.0.0.1:1/sitex/a.lzma" << "0";
}

void MirrorSetTest::addresses()
{
    QFETCH(QString, url);
    QFETCH(int, place);
    QFETCH(QString, located);
    QFETCH(QString, firstChoices);

    qint64 now = 1;
    MirrorSet set = makeSet({0, 1, 2}, {1, 1, 1}, &now);
    QCOMPARE(set.locate(url, place), located);
    QCOMPARE(failoverOrder(set, url), firstChoices);
}

QTEST_GUILESS_MAIN(MirrorSetTest)
#include "mirrorset_test.moc"
