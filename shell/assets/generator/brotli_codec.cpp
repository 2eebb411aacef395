/*
 * Compresses asset bytes with Brotli for the generated table. Each result is decoded straight back
 * and compared with the input before it is returned.
 */
#include "brotli_codec.hpp"

#include "generator_error.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <cstdint>

namespace vantlock::assetgen {

namespace {

// Maps the caller's hint to an encoder mode; Generic and any value outside the enum both end at
// BROTLI_MODE_GENERIC.
BrotliEncoderMode encoder_mode(CompressionHint hint) {
    switch (hint) {
    case CompressionHint::Text:
        return BROTLI_MODE_TEXT;
    case CompressionHint::Font:
        return BROTLI_MODE_FONT;
    case CompressionHint::Generic:
        break;
    }
    return BROTLI_MODE_GENERIC;
}

} // namespace

std::string brotli_compress(std::string_view data, CompressionHint hint) {
    const auto *input = reinterpret_cast<const std::uint8_t *>(data.data());
    // The bound is 0 only for inputs too large to bound; an empty input still needs a byte or two.
    std::size_t bound = BrotliEncoderMaxCompressedSize(data.size());
    if (bound == 0) {
        if (!data.empty()) {
            throw GeneratorError("a file of " + std::to_string(data.size()) + " bytes is too large to compress");
        }
        bound = 16;
    }
    // The buffer starts at the worst-case size. BrotliEncoderCompress writes the length it used
    // back into encoded_size, and the resize below trims the buffer to that length.
    std::string encoded(bound, '\0');
    std::size_t encoded_size = encoded.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, encoder_mode(hint), data.size(), input,
                              &encoded_size, reinterpret_cast<std::uint8_t *>(encoded.data())) == BROTLI_FALSE) {
        throw GeneratorError("Brotli could not compress a file of " + std::to_string(data.size()) + " bytes");
    }
    encoded.resize(encoded_size);

    // The decode buffer is exactly the original size, so output that would be longer yields a
    // non-success result instead of overrunning. The size and byte checks then catch output that
    // is shorter or altered.
    std::string decoded(data.size(), '\0');
    std::size_t decoded_size = decoded.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(encoded.size(), reinterpret_cast<const std::uint8_t *>(encoded.data()), &decoded_size,
                                reinterpret_cast<std::uint8_t *>(decoded.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != data.size() || decoded != data) {
        throw GeneratorError("Brotli output did not decode back to the original bytes");
    }
    return encoded;
}

} // namespace vantlock::assetgen
