/*
 * Test helpers that run a child process to completion under a time limit, collect its exit code
 * and both outputs, and read, write or generate fixture files and folder trees. runCommand blocks
 * the calling thread while it waits, whereas runServing keeps the test's event loop turning in 20
 * ms steps so that servers living in that loop can answer the child. writeTree and readTree share
 * one map of relative paths to bytes, so a tree that is written can be read back and compared.
 */
#include "tests/support/commandrun.h"

#include "tests/support/tiedprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

CommandRun runCommand(const QString& program, const QStringList& arguments, int timeoutMs)
{
    TiedProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    // A process that outlives the timeout is killed and given a few seconds to end, so its output
    // can still be read; finished stays false, so the exit code reported is -1.
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    CommandRun run;
    // A crash also reports -1, not whatever code the system gives.
    run.exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CommandRun runServing(TiedProcess& process, const QString& program, const QStringList& arguments, int timeoutMs)
{
    process.start(program, arguments);
    CommandRun run;
    if (!process.waitForStarted(10000))
        return run;
    const QDeadlineTimer deadline(timeoutMs);
    // Short waits alternate with processEvents, so neither the child nor the servers in this loop
    // are starved.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A process still running at the deadline is killed and keeps the default exit code of -1, as
    // does one that crashed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString CommandRun::describe() const
{
    // Only the last 3000 characters of each output are kept, enough for a failure message.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(exitCode).arg(out.right(3000), err.right(3000));
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    // Creates any missing parent folders first; its result is ignored, because a failure shows up
    // when the file is opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeTree(const QString& root, const FileTree& tree)
{
    // Removing the root first means no file outside tree survives.
    QDir(root).removeRecursively();
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (!writeFileBytes(root + QLatin1Char('/') + it.key(), it.value()))
            return false;
    }
    return true;
}

QByteArray noiseBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Whole 32-bit words are filled in one call, then the 0 to 3 trailing bytes from separate
    // draws; size 10 fills 2 words (8 bytes), then bytes 8 and 9. The same seed gives the same
    // bytes.
    const int words = size / 4;
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), words);
    for (int i = words * 4; i < size; ++i)
        bytes[i] = char(random.generate());
    return bytes;
}

FileTree readTree(const QString& root, const QStringList& leaveOut)
{
    FileTree tree;
    // Only files are listed, so empty folders leave no trace; leaveOut must match the
    // '/'-separated relative path exactly.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (!leaveOut.contains(path))
            tree.insert(path, readFileBytes(it.filePath()));
    }
    return tree;
}
