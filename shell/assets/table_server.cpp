#include "table_server.hpp"

#include "content_type.hpp"

#include <brotli/decode.h>

namespace vantlock::assets {

namespace {

constexpr std::string_view k_index_key = "/index.html";

AssetResponse text_response(int status, std::string body) {
    return AssetResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

} // namespace

AssetResponse serve_from(const AssetTable &table, std::string_view path) {
    const std::string_view key = path == "/" ? k_index_key : path;
    const AssetEntry *entry = find_asset(table, key);
    if (entry == nullptr) {
        return text_response(404, "Not found\n");
    }

    std::string body(entry->original_size, '\0');
    std::size_t decoded_size = body.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(entry->compressed_size, table.blob + entry->offset, &decoded_size,
                                reinterpret_cast<std::uint8_t *>(body.data()));
    // The generator proved every entry decodes, so this only trips on a damaged binary.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry->original_size) {
        return text_response(500, "Asset could not be decoded\n");
    }

    AssetResponse response{200, {}, std::move(body)};
    const std::string_view type = content_type_for(key);
    response.headers.emplace_back("Content-Type", type);
    if (is_html_type(type)) {
        response.headers.emplace_back("Content-Security-Policy", table.content_security_policy);
    }
    // The page names its scripts by content hash, so only the page itself must be revalidated.
    if (key == k_index_key) {
        response.headers.emplace_back("Cache-Control", "no-cache");
    }
    return response;
}

} // namespace vantlock::assets
