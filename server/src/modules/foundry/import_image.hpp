#pragma once

#include "common/result.hpp"
#include "jobs/job_queue.hpp"
#include "modules/foundry/table_grid.hpp"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

inline constexpr std::string_view kImageImportJob = "foundry.image_import";
inline constexpr std::uint64_t kImageSizeLimit = std::uint64_t{8} * 1024 * 1024;

// POST foundry/import/image (multipart, field "file"): a PNG, JPEG or WebP image (told by its first bytes, never
// by its name) of at most 8 MB is kept for a job that reads the table in it; answers {task_id}. Refuses other
// files with 400 and larger ones with 413.
nlohmann::json start_image_import(Services &services, RequestContext &ctx);

// GET foundry/import/image/<task>: {task_id, status ("PENDING", "STARTED", "SUCCESS" or "FAILURE"), csv, rows,
// columns, error}. 404 for an unknown task or one of another workspace.
nlohmann::json image_import_state(Services &services, RequestContext &ctx);

// The words Tesseract reads in an image file, with their boxes and confidences, from two readings of it (see
// merge_word_readings). Small pictures (screenshots) are enlarged first: the reader wants letters taller than a
// screen draws them.
Result<std::vector<WordBox>> read_image_words(const std::filesystem::path &image);

// Reading a table out of an image, as a job: the words are read, the table rebuilt from their boxes, and the
// result is {csv, rows, columns}. The image is deleted once read, whatever the outcome.
class ImageImport final : public JobKind {
public:
    explicit ImageImport(Services &services);

    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;

private:
    [[nodiscard]] std::filesystem::path image_of(const nlohmann::json &payload) const;

    Services &m_services;
};

} // namespace vantlock::api::foundry
