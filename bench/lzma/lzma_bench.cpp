// korvel-lzma against `xz -dc --format=lzma` on the same .lzma files, side by
// side in one run: text, shared libraries, already-compressed data and a long
// run of one byte, taken from this machine and compressed by xz at the start.
// An empty archive is timed too, outside the totals: it shows what process
// start-up alone costs each program (korvel-lzma loads Qt), which weighs on
// files that decode in a fraction of a second.
//
// Usage: korvel-bench-lzma [work folder]   (default: a temporary folder; data
// left there by an earlier run is reused)
#include "tests/support/tiedprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 5;
// A run is seconds long; one that takes this long hangs and counts as failed.
constexpr int RunTimeoutMs = 10 * 60 * 1000;
constexpr qint64 MiB = 1024 * 1024;

// Concatenates matching files below `roots` until `limit` bytes.
QByteArray gather(const QStringList& roots, const QStringList& patterns, qint64 limit)
{
    QByteArray data;
    for (const QString& root : roots) {
        QDirIterator it(root, patterns, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext() && data.size() < limit) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                data += file.read(limit - data.size());
        }
    }
    return data;
}

struct Sample
{
    QString name;
    QByteArray data;
    bool counted = true; // part of the totals
};

std::vector<Sample> makeSamples()
{
    std::vector<Sample> samples;
    samples.push_back({"empty", QByteArray(), false});
    samples.push_back({"text", gather({"/usr/include", "/usr/share/doc"}, {"*.h", "*.txt", "copyright", "*.html"}, 30 * MiB)});
    samples.push_back({"binaries", gather({"/usr/lib/x86_64-linux-gnu", "/usr/lib"}, {"*.so*"}, 30 * MiB)});
    QByteArray packed = gather({"/usr/share"}, {"*.gz", "*.xz", "*.png", "*.jpg"}, 10 * MiB);
    if (packed.size() < 10 * MiB) {
        // Top up with random bytes: incompressible all the same.
        const int start = packed.size();
        packed.resize(int(10 * MiB));
        QRandomGenerator random(7);
        for (int i = start; i < packed.size(); ++i)
            packed[i] = char(random.bounded(256));
    }
    samples.push_back({"compressed", packed});
    // Not zeros: xz writes runs of zeros to a regular file as holes and
    // would then measure seeking against writing.
    samples.push_back({"one-byte run", QByteArray(int(30 * MiB), 'x')});
    return samples;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Wall time of one run in seconds, or a negative value when it failed.
double timeRun(const QString& program, const QStringList& args, const QString& stdoutPath = QString())
{
    TiedProcess process;
    if (!stdoutPath.isEmpty())
        process.setStandardOutputFile(stdoutPath);
    else
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(RunTimeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tempDir;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tempDir.path();
    QDir().mkpath(work);
    const QString korvel = QStringLiteral(KORVEL_LZMA_COMMAND);

    std::vector<Sample> samples = makeSamples();
    std::printf("%-14s %9s %9s %10s %10s %7s\n", "file", "plain MB", "lzma MB", "xz s", "korvel s", "ratio");
    double xzTotal = 0, korvelTotal = 0;
    bool identical = true;
    for (Sample& sample : samples) {
        const QString base = work + "/" + QString(sample.name).replace(' ', '-');
        const QString archive = base + ".lzma";
        if (!QFile::exists(archive)) {
            if (!writeFile(base + ".plain", sample.data)
                || timeRun("xz", {"--format=lzma", "-6", "-k", "-c", base + ".plain"}, archive) < 0) {
                std::fprintf(stderr, "cannot prepare %s\n", qPrintable(archive));
                return 2;
            }
        }
        const QString xzOut = base + ".xz-out";
        const QString korvelOut = base + ".korvel-out";
        std::vector<double> xzTimes, korvelTimes;
        for (int round = 0; round < Rounds; ++round) {
            xzTimes.push_back(timeRun("xz", {"-dc", "--format=lzma", archive}, xzOut));
            korvelTimes.push_back(timeRun(korvel, {archive, korvelOut}));
        }
        if (*std::min_element(xzTimes.begin(), xzTimes.end()) < 0
            || *std::min_element(korvelTimes.begin(), korvelTimes.end()) < 0) {
            std::fprintf(stderr, "a run failed for %s\n", qPrintable(archive));
            return 2;
        }
        const QByteArray expected = readFile(xzOut);
        const bool same = expected == readFile(korvelOut) && expected == sample.data;
        identical = identical && same;
        const double xz = median(xzTimes);
        const double ours = median(korvelTimes);
        if (sample.counted) {
            xzTotal += xz;
            korvelTotal += ours;
        }
        std::printf("%-14s %9.1f %9.1f %10.3f %10.3f %7.3f%s%s\n", qPrintable(sample.name),
                    sample.data.size() / double(MiB), QFileInfo(archive).size() / double(MiB), xz, ours, ours / xz,
                    sample.counted ? "" : "  (start-up only, not in the totals)", same ? "" : "  OUTPUT DIFFERS");
        QFile::remove(xzOut);
        QFile::remove(korvelOut);
        sample.data.clear();
    }
    std::printf("%-14s %9s %9s %10.3f %10.3f %7.3f  (goal <= 0.9; median of %d alternating runs)\n", "all", "", "",
                xzTotal, korvelTotal, korvelTotal / xzTotal, Rounds);
    return identical ? 0 : 1;
}
