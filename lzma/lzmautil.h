#pragma once

#include "lzma/lzmadecoder.h"
#include "lzma/lzmaerror.h"
#include "lzma/lzmastreams.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

// "korvel.lzma": the decoder's account of each stream (declared size, end
// marker). Debug lines are off unless enabled: a player's log needs only
// what went wrong.
Q_DECLARE_LOGGING_CATEGORY(lzmaLog)

// Decompresses one .lzma file into one plain file. Failures are raised as
// LzmaError (or std::bad_alloc for a dictionary that cannot be allocated);
// no failure leaves a file open, and a partial output file stays in place.
// One object performs one decompression.
class LzmaUtil : public QObject
{
    Q_OBJECT

public:
    explicit LzmaUtil(QObject* parent);
    ~LzmaUtil() override;

    // With an `expectedSize` of 0 or more, the output is exactly that long or
    // the decompression fails: a header that declares another size is
    // refused before decoding, and a stream without a declared size stops
    // there, so an archive can never write more than its caller expects.
    void decompress(const QString& inputPath, const QString& outputPath, qint64 expectedSize = -1);
    // The same into a file the caller has opened for writing and keeps: what
    // was unpacked is in it (flushed) when this returns, and the caller
    // decides whether it may take a name.
    void decompress(const QString& inputPath, QFile& output, qint64 expectedSize = -1);
    // Stops a running decompress() at the second progress point from now;
    // decompress() then returns normally.
    void cancel();
    // Closes whichever file is still open; nothing to do after decompress().
    void closeFiles();

signals:
    void decompressionProgress(float progress);

private slots:
    void onDecompressionProgress(float progress);

private:
    void run(qint64 expectedSize);

    bool cancelRequested = false;
    CLzmaDecoder decoder;
    LzmaInStream input;
    LzmaOutStream output;
};
