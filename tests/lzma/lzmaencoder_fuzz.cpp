// Compresses arbitrary bytes with LzmaEncoder and unpacks them with the
// updater's LzmaUtil: anything but the same bytes back is a finding. The
// first two input bytes choose the settings (literal coder, a small
// dictionary so that inputs reach beyond it, the match search) and the
// size of the pieces handed to the encoder; the rest is the data.
#include "lzma/lzmaencoder.h"
#include "lzma/lzmautil.h"
#include "tests/lzma/lzmafuzzscratch.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Choice
{
    LzmaEncoderSettings settings;
    bool declared = true;
    std::size_t piece = 1;
};

Choice choose(quint8 first, quint8 second)
{
    Choice choice;
    choice.settings.lc = first % 5;
    choice.settings.lp = (first / 5) % (5 - choice.settings.lc);
    choice.settings.pb = (first / 25) % 5;
    choice.settings.dictionarySize = (second & 1) ? 4096 : 65536;
    choice.settings.niceLength = (second & 2) ? 8 : 273;
    choice.settings.depth = (second & 4) ? 1 : 64;
    choice.declared = (second & 8) == 0;
    choice.piece = std::size_t(1) << (second >> 4);
    return choice;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    const Choice choice = choose(data[0], data[1]);
    const auto* plain = reinterpret_cast<const char*>(data + 2);
    const std::size_t plainSize = size - 2;
    LzmaEncoder encoder(choice.settings, choice.declared ? plainSize : LzmaFormat::UndeclaredSize);
    QByteArray packed;
    for (std::size_t at = 0; at < plainSize; at += choice.piece) {
        encoder.write(plain + at, std::min(choice.piece, plainSize - at));
        packed += encoder.takeOutput();
    }
    encoder.finish();
    packed += encoder.takeOutput();

    LzmaUtil util(nullptr);
    // An exception is a finding too.
    if (unpackInScratch(util, packed) && scratchUnpacked() != QByteArray(plain, int(plainSize)))
        std::abort();
    return 0;
}
