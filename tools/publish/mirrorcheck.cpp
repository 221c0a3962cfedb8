/*
 * Checks a mirror against the publication by downloading every listed file below the mirror's
 * address and measuring its length and SHA-256 as the bytes stream in. MirrorComparison keeps up
 * to `parallel` requests in flight. run() starts the first batch and blocks in a local event loop.
 * Each finished reply is judged and then starts the next file, and the loop quits when the last
 * reply ends. Problems are gathered by path.
 */
#include "tools/publish/mirrorcheck.h"

#include "net/boundedfetch.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

namespace {

// A mirror that sends nothing for this long is taken for one that fails.
constexpr int StallTimeoutMs = 30000;

class MirrorComparison
{
public:
    MirrorComparison(const QString& mirrorUrl, const QVector<PublishedCopy>& files, int parallel)
        : mirrorUrl(mirrorUrl)
        , files(files)
        , parallel(std::max(1, parallel))
    {
    }

    QMap<QString, QString> run()
    {
        while (next < files.size() && running < parallel)
            fetch(next++);
        // With no files nothing is started, and the empty map is returned without entering the
        // loop.
        if (running > 0)
            loop.exec();
        return problems;
    }

private:
    void fetch(int index)
    {
        const PublishedCopy& file = files.at(index);
        ++running;
        QNetworkReply* reply = boundedGet(manager, QNetworkRequest(QUrl(mirrorUrl + file.path)),
                                          largeFileLimits(file.size, StallTimeoutMs));
        // Shared pointers let both handlers below keep using the running hash and byte count after
        // fetch() returns.
        auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
        auto received = std::make_shared<qint64>(0);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, hash, received] {
            const QByteArray bytes = reply->readAll();
            *received += bytes.size();
            hash->addData(bytes);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, index, hash, received] {
            // Bytes still buffered when the reply ends are taken here, since readyRead may not
            // have delivered them.
            const QByteArray rest = reply->readAll();
            *received += rest.size();
            hash->addData(rest);
            const QString problem = judge(files.at(index), reply, *received, hash->result().toHex());
            if (!problem.isEmpty())
                problems.insert(files.at(index).path, problem);
            // The reply is deleted later rather than now, because it is still emitting this
            // signal.
            reply->deleteLater();
            --running;
            if (next < files.size())
                fetch(next++);
            else if (running == 0)
                loop.quit();
        });
    }

    static QString judge(const PublishedCopy& file, QNetworkReply* reply, qint64 received, const QByteArray& sha256)
    {
        // An error page's length says nothing of the file.
        const int status = httpStatus(reply);
        if (status != 0 && status != 200)
            return QStringLiteral("HTTP status %1").arg(status);
        // An over-long reply is caught before the network error, so a reply cut off at the limit
        // is reported as too long.
        if (exceededLimit(reply) || received > file.size)
            return QStringLiteral("longer than the published %1 bytes").arg(file.size);
        if (reply->error() != QNetworkReply::NoError)
            return QStringLiteral("not fetched: %1").arg(reply->errorString());
        if (received < file.size)
            return QStringLiteral("%1 bytes, the publication has %2").arg(received).arg(file.size);
        if (sha256 != file.sha256)
            return QStringLiteral("other bytes than the publication's (SHA-256 %1)").arg(QString::fromLatin1(sha256));
        return QString();
    }

    const QString mirrorUrl;
    const QVector<PublishedCopy> files;
    const int parallel;
    QNetworkAccessManager manager;
    QEventLoop loop;
    QMap<QString, QString> problems;
    int next = 0;
    int running = 0;
};

} // namespace

QMap<QString, QString> compareMirror(const QString& mirrorUrl, const QVector<PublishedCopy>& files, int parallel)
{
    return MirrorComparison(mirrorUrl, files, parallel).run();
}
