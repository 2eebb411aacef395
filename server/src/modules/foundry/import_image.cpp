#include "modules/foundry/import_image.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/csv_writer.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <leptonica/allheaders.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

// Past this many pixels an image is refused before it is decoded: a small file can unpack to gigabytes.
constexpr std::uint64_t kImageMaxPixels = 50'000'000;
// Pictures whose longer side is at most this are read at twice their size.
constexpr int kImageUpscaleBelow = 2000;

enum class ImageFormat { Png, Jpeg, Webp };

std::optional<ImageFormat> image_format(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1A\n")) {
        return ImageFormat::Png;
    }
    if (head.starts_with("\xFF\xD8\xFF")) {
        return ImageFormat::Jpeg;
    }
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
        return ImageFormat::Webp;
    }
    return std::nullopt;
}

std::string_view image_format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Jpeg:
        return "jpeg";
    case ImageFormat::Webp:
        return "webp";
    }
    return "";
}

// Images wait here between the upload and their job; the names are random, never the sender's.
fs::path image_folder(const EngineConfig &config) {
    return config.data_dir / "tmp" / "image-import";
}

// The name a job's payload gives its image: only what this module makes (random URL-safe text and ".img").
bool image_name_ok(std::string_view name) {
    if (!name.ends_with(".img") || name.size() <= 4) {
        return false;
    }
    name.remove_suffix(4);
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

// Removes a job's image when the job is done with it, however it ends.
class ImageRemoval {
public:
    explicit ImageRemoval(fs::path path) : m_path(std::move(path)) {}
    ImageRemoval(const ImageRemoval &) = delete;
    ImageRemoval &operator=(const ImageRemoval &) = delete;
    ImageRemoval(ImageRemoval &&) = delete;
    ImageRemoval &operator=(ImageRemoval &&) = delete;
    ~ImageRemoval() {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

private:
    fs::path m_path;
};

ApiError image_refusal(int status, const std::string &code, const std::string &message) {
    return ApiError(status, code, message).with_field("file", message);
}

// Tesseract hands out text allocated with new[].
struct TesseractTextFree {
    void operator()(const char *text) const { delete[] text; }
};

struct PixFree {
    void operator()(Pix *pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<Pix, PixFree>;

// Leptonica writes its complaints to stderr; every failure here is reported by its caller instead.
void quiet_leptonica() {
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
}

// A grey picture of the image as the text reader wants it: transparency laid over white (a transparent
// screenshot is otherwise black on black), small pictures enlarged.
PixHandle image_for_reading(Pix *decoded) {
    PixHandle flat;
    if (pixGetDepth(decoded) == 32 && pixGetSpp(decoded) == 4) {
        flat.reset(pixAlphaBlendUniform(decoded, 0xFFFFFF00));
    }
    PixHandle grey(pixConvertTo8(flat ? flat.get() : decoded, 0));
    if (!grey) {
        return grey;
    }
    if (std::max(pixGetWidth(grey.get()), pixGetHeight(grey.get())) <= kImageUpscaleBelow) {
        PixHandle larger(pixScale(grey.get(), 2.0F, 2.0F));
        if (larger) {
            return larger;
        }
    }
    return grey;
}

// The words of the reader's last pass, blank ones left out.
std::vector<WordBox> image_words_read(tesseract::TessBaseAPI &reader) {
    std::vector<WordBox> words;
    const std::unique_ptr<tesseract::ResultIterator> word(reader.GetIterator());
    if (!word) {
        return words;
    }
    do {
        const std::unique_ptr<const char, TesseractTextFree> text(word->GetUTF8Text(tesseract::RIL_WORD));
        if (!text || trim(text.get()).empty()) {
            continue;
        }
        WordBox box;
        word->BoundingBox(tesseract::RIL_WORD, &box.left, &box.top, &box.right, &box.bottom);
        box.text = valid_utf8(trim(text.get()));
        box.confidence = word->Confidence(tesseract::RIL_WORD);
        words.push_back(std::move(box));
    } while (word->Next(tesseract::RIL_WORD));
    return words;
}

} // namespace

nlohmann::json start_image_import(Services &services, RequestContext &ctx) {
    const auto *upload = ctx.file("file");
    if (upload == nullptr) {
        throw image_refusal(400, "invalid", "Choose an image of a table to read.");
    }
    if (upload->size > kImageSizeLimit) {
        throw image_refusal(413, "too_large", "The image is larger than the 8 MB allowed.");
    }
    std::array<char, 16> head{};
    std::ifstream in(upload->path, std::ios::binary);
    in.read(head.data(), head.size());
    const auto format = image_format(std::string_view(head.data(), static_cast<std::size_t>(in.gcount())));
    in.close();
    if (!format) {
        throw image_refusal(400, "invalid_file",
                            upload->size == 0 ? "The file is empty: send a PNG, JPEG or WebP image of the table."
                                              : "This file is not a PNG, JPEG or WebP image; send a screenshot or "
                                                "photo of the table in one of those formats.");
    }
    quiet_leptonica();
    l_int32 width = 0;
    l_int32 height = 0;
    if (pixReadHeader(upload->path.c_str(), nullptr, &width, &height, nullptr, nullptr, nullptr) != 0 || width <= 0 ||
        height <= 0) {
        throw image_refusal(400, "invalid_file",
                            "The image is damaged: its size cannot be read, so it is not a PNG, JPEG or WebP image "
                            "that can be opened.");
    }
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kImageMaxPixels) {
        throw image_refusal(400, "invalid_file",
                            "The image has " + std::to_string(width) + " × " + std::to_string(height) +
                                " pixels, more than the 50 million that can be read; send a smaller picture of the "
                                "table.");
    }

    const auto folder = image_folder(services.config);
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, error);
    const auto name = random_token() + ".img";
    const auto kept = folder / name;
    fs::rename(upload->path, kept, error);
    if (error) {
        error.clear();
        fs::copy_file(upload->path, kept, error);
    }
    if (error) {
        throw ApiError(500, "upload_failed", "The server could not keep the image.");
    }
    const auto &workspace = ctx.current_workspace();
    const nlohmann::json payload = {{"image", name},
                                    {"format", image_format_name(*format)},
                                    {"file_name", one_line(fs::path(upload->filename).filename().string())}};
    try {
        const auto task = services.jobs.enqueue(kImageImportJob, workspace.id, payload);
        log_info("workspace " + workspace.id + ": image " + std::to_string(width) + "x" + std::to_string(height) +
                 " queued for reading as job " + task);
        return {{"task_id", task}};
    } catch (...) {
        fs::remove(kept, error);
        throw;
    }
}

nlohmann::json image_import_state(Services &services, RequestContext &ctx) {
    const auto task = std::string(ctx.param("task"));
    const auto state = services.jobs.state(task, kImageImportJob, ctx.current_workspace().id);
    if (!state) {
        throw ApiError::not_found("task_missing", "There is no image reading task with this id.");
    }
    nlohmann::json answer = {
        {"task_id", task}, {"csv", nullptr}, {"rows", nullptr}, {"columns", nullptr}, {"error", nullptr}};
    if (state->status == "queued") {
        answer["status"] = "PENDING";
    } else if (state->status == "running") {
        answer["status"] = "STARTED";
    } else if (state->status == "done") {
        answer["status"] = "SUCCESS";
        const auto result = nlohmann::json::parse(state->result.empty() ? "{}" : state->result);
        answer["csv"] = result.value("csv", "");
        answer["rows"] = result.value("rows", 0);
        answer["columns"] = result.value("columns", 0);
    } else {
        answer["status"] = "FAILURE";
        answer["error"] = state->error;
    }
    return answer;
}

Result<std::vector<WordBox>> read_image_words(const fs::path &image) {
    quiet_leptonica();
    const PixHandle decoded(pixRead(image.c_str()));
    if (!decoded) {
        return failed(std::string("The image could not be decoded: the file is damaged or cut short."));
    }
    const auto picture = image_for_reading(decoded.get());
    if (!picture) {
        return failed(std::string("The image could not be prepared for reading: its colour format is not supported."));
    }
    tesseract::TessBaseAPI reader;
    reader.SetVariable("debug_file", "/dev/null"); // its progress notes are of no use to anyone here
    if (reader.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        return failed(std::string("The server cannot read images: the English language data of its text reader "
                                  "(Tesseract) is not installed."));
    }
    // Two readings: as sparse text (a table's cells are scattered words, not paragraphs) and as one block of
    // lines. Sparse reading drops lone short words such as a single digit, block reading drops lines it cannot
    // fit into the block such as a header in white on a dark band; the grid is rebuilt from the words of both.
    std::vector<WordBox> words;
    for (const auto mode : {tesseract::PSM_SPARSE_TEXT, tesseract::PSM_SINGLE_BLOCK}) {
        reader.SetPageSegMode(mode);
        reader.SetImage(picture.get());
        if (reader.Recognize(nullptr) != 0) {
            return failed(std::string("The text reader could not process the image."));
        }
        words = merge_word_readings(std::move(words), image_words_read(reader));
    }
    reader.End();
    return words;
}

ImageImport::ImageImport(Services &services) : m_services(services) {
    quiet_leptonica();
}

fs::path ImageImport::image_of(const nlohmann::json &payload) const {
    const auto name = payload.value("image", std::string());
    if (!image_name_ok(name)) {
        return {};
    }
    return image_folder(m_services.config) / name;
}

void ImageImport::run(JobContext &job) {
    const auto image = image_of(job.payload());
    if (image.empty()) {
        throw JobFailure("This task names no image to read.");
    }
    const ImageRemoval remove_after(image); // kept no longer than it takes to read it
    job.step("Reading the text in the image");
    auto words = read_image_words(image);
    if (!words) {
        throw JobFailure(words.error());
    }
    job.step("Rebuilding the table from " + std::to_string(words->size()) + " words");
    const auto table = rebuild_table(std::move(*words));
    if (!table) {
        throw JobFailure(table.error());
    }
    job.set_result({{"csv", csv_text(*table)},
                    {"rows", table->size() - 1},
                    {"columns", table->front().size()},
                    {"file_name", job.payload().value("file_name", "")}});
}

void ImageImport::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json &payload) {
    if (const auto image = image_of(payload); !image.empty()) {
        std::error_code ignored;
        fs::remove(image, ignored);
    }
}

void ImageImport::recover(JobRecovery &recovery) {
    cleanup_failed(recovery.id(), recovery.payload());
    recovery.mark_failed("The server stopped while it was reading the image; send the image again.");
}

} // namespace vantlock::api::foundry
