// Tables pasted as text or sent as a picture: read on the server and answered as CSV, which the file store takes
// like any upload. A picture is read by a job the caller polls, with Tesseract on a PNG drawn here, and is deleted
// once read; what is not a PNG, JPEG or WebP image is refused before any job starts.
#include "support/pg_cluster.hpp"
#include "support/test_workspace.hpp"

#include <cairo.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

using Table = std::vector<std::vector<std::string>>;

cairo_status_t append_png_bytes(void *closure, const unsigned char *data, unsigned int length) {
    // cairo hands the PNG over in chunks; each is appended to the std::string passed as closure,
    // and success is always reported.
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A screenshot-like picture of a table: DejaVu Sans at 16 px, black on white, a rule under every row.
std::string table_png(const Table &rows) {
    constexpr int kRowHeight = 36;
    constexpr int kWidth = 600;
    // A 20 px margin plus 36 px per row: four rows give 164 px; no rows give a blank 600 by 20
    // picture, used by the test without a table.
    const int height = 20 + static_cast<int>(rows.size()) * kRowHeight;
    auto *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
    auto *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);
    cairo_set_line_width(cr, 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Baselines fall at 34, 70, 106 and so on; columns start at x = 16, 216 and 416.
        const double baseline = 34 + static_cast<double>(r) * kRowHeight;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            cairo_move_to(cr, 16 + static_cast<double>(c) * 200, baseline);
            cairo_show_text(cr, rows[r][c].c_str());
        }
        // The rule lies 12.5 px below the baseline; with line width 1 the half-pixel offset in
        // cairo fills a single pixel row instead of two half-covered ones.
        cairo_move_to(cr, 0, baseline + 12.5);
        cairo_line_to(cr, kWidth, baseline + 12.5);
        cairo_stroke(cr);
    }
    std::string png;
    cairo_surface_write_to_png_stream(surface, append_png_bytes, &png);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return png;
}

// The same picture as lossless WebP.
std::string webp_of(const std::string &png) {
    // Decodes the PNG with Leptonica and writes WebP at quality 100 with the lossless flag;
    // written starts at 1 when decoding fails, and any nonzero result returns an empty string,
    // which the caller asserts against.
    Pix *pix = pixReadMem(reinterpret_cast<const l_uint8 *>(png.data()), png.size());
    l_uint8 *data = nullptr;
    size_t size = 0;
    const auto written = pix != nullptr ? pixWriteMemWebP(&data, &size, pix, 100, 1) : 1;
    pixDestroy(&pix);
    std::string webp = written == 0 ? std::string(reinterpret_cast<const char *>(data), size) : std::string();
    lept_free(data);
    return webp;
}

// One engine, workspace and admin token serve every test; they are created once in SetUpTestSuite
// and deleted in reverse order in TearDownTestSuite.
class PasteImageImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_paste_image"});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "Paste Works");
        token = new std::string(ws->sign_in_admin().access);
    }
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // The field name defaults to "file"; the refusal test sends "image" to check that another name
    // is refused.
    static HttpReply upload(const std::string &path, const std::string &file_name, const std::string &content,
                            const std::string &field = "file") {
        return ws->upload(path, *token, file_name, content, field);
    }

    // Polls the task the way the import dialog does, until it has ended.
    static nlohmann::json wait_for_task(const std::string &task) {
        // Two-minute deadline with 200 ms between polls; a non-200 reply or the deadline records a
        // failure and returns a null json.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto reply = ws->call("GET", "foundry/import/image/" + task, *token);
            if (reply.status != 200) {
                ADD_FAILURE() << reply.body;
                return {};
            }
            auto state = reply.json();
            if (state["status"] == "SUCCESS" || state["status"] == "FAILURE") {
                return state;
            }
            // PENDING and STARTED are the only accepted states before the task ends.
            EXPECT_TRUE(state["status"] == "PENDING" || state["status"] == "STARTED") << reply.body;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "the image task " << task << " never ended";
        return {};
    }

    // Counts files in the data folder's tmp/image-import; a missing folder counts as none, so 0
    // means every picture was deleted.
    static std::size_t images_waiting() {
        const auto folder = engine->data_dir() / "tmp" / "image-import";
        if (!std::filesystem::exists(folder)) {
            return 0;
        }
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    // Counted in the engine's control database; the refusal test compares before and after, so a
    // refused upload must create no job row.
    static long long image_jobs() {
        auto connection = TestCluster::shared().connect(engine->control_database());
        pqxx::nontransaction query(*connection);
        return query.exec1("SELECT count(*) FROM jobs WHERE kind = 'foundry.image_import'")[0].as<long long>();
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *PasteImageImportTest::engine = nullptr;
TestWorkspace *PasteImageImportTest::ws = nullptr;
std::string *PasteImageImportTest::token = nullptr;

TEST_F(PasteImageImportTest, APastedTableComesBackAsCsvTheFileStoreTakes) {
    const auto reply = ws->call("POST", "foundry/import/paste", *token,
                                {{"text", "Account Name     Owner      ARR\n"
                                          "Acme Corp        Jane Doe   1200\n"
                                          "Globex           Bo Li      950\n"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto pasted = reply.json();
    // Single spaces stay inside a cell while wider gaps separate cells, so "Account Name" and
    // "Jane Doe" survive whole; rows end in CRLF, and rows counts the 2 data rows without the
    // header.
    EXPECT_EQ(pasted["csv"], "Account Name,Owner,ARR\r\nAcme Corp,Jane Doe,1200\r\nGlobex,Bo Li,950\r\n");
    EXPECT_EQ(pasted["rows"], 2);
    EXPECT_EQ(pasted["columns"], 3);
    EXPECT_EQ(pasted["method"], "local");

    const auto stored = upload("foundry/filestore/", "pasted_table.csv", pasted["csv"].get<std::string>());
    ASSERT_EQ(stored.status, 201) << stored.body;
    EXPECT_EQ(stored.json()["headers"], nlohmann::json::array({"Account Name", "Owner", "ARR"}));
    // The stored copy is typed like any upload, and ARR is inferred as integer.
    EXPECT_EQ(stored.json()["columns"]["ARR"], "integer");

    // A single word, which is not a table, is refused with an error keyed to "text".
    const auto refused = ws->call("POST", "foundry/import/paste", *token, {{"text", "Revenue"}});
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_TRUE(refused.json()["errors"].contains("text")) << refused.body;
}

TEST_F(PasteImageImportTest, APictureOfATableIsReadByAJobAndThenDeleted) {
    // The empty Region cell is simply not drawn and must come back as an empty field:
    // "Initech,,7".
    const Table rows = {{"Account", "Region", "ARR"},
                        {"Acme Corp", "EMEA", "1200"},
                        {"Globex", "North America", "950"},
                        {"Initech", "", "7"}};
    const auto png = table_png(rows);
    const auto webp = webp_of(png);
    ASSERT_FALSE(webp.empty());
    const std::string expected =
        "Account,Region,ARR\r\nAcme Corp,EMEA,1200\r\nGlobex,North America,950\r\nInitech,,7\r\n";

    std::string png_task;
    // The same table as PNG and as lossless WebP must read identically; png_task keeps the first
    // task id for the cross-workspace check below.
    for (const auto &[file_name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"accounts.png", png}, {"accounts.webp", webp}}) {
        const auto started = upload("foundry/import/image", file_name, bytes);
        ASSERT_EQ(started.status, 202) << file_name << ": " << started.body;
        const auto task = started.json()["task_id"].get<std::string>();
        png_task = png_task.empty() ? task : png_task;
        const auto state = wait_for_task(task);
        ASSERT_EQ(state["status"], "SUCCESS") << file_name << ": " << state.dump();
        EXPECT_EQ(state["csv"], expected) << file_name;
        EXPECT_EQ(state["rows"], 3) << file_name;
        EXPECT_EQ(state["columns"], 3) << file_name;
        EXPECT_TRUE(state["error"].is_null()) << file_name;
    }
    // After both tasks no uploaded picture is left waiting.
    EXPECT_EQ(images_waiting(), 0U);

    // The CSV is what the dialog uploads next.
    const auto stored = upload("foundry/filestore/", "accounts.csv", expected);
    ASSERT_EQ(stored.status, 201) << stored.body;
    EXPECT_EQ(stored.json()["row_count"], 3);

    // A task is seen only from its own workspace.
    TestWorkspace other(*engine, "Other Works");
    const auto other_token = other.sign_in_admin().access;
    EXPECT_EQ(other.call("GET", "foundry/import/image/" + png_task, other_token).status, 404);
    EXPECT_EQ(ws->call("GET", "foundry/import/image/00000000-0000-0000-0000-000000000000", *token).status, 404);
    // A malformed id is answered 404 like an unknown one.
    EXPECT_EQ(ws->call("GET", "foundry/import/image/not-a-task", *token).status, 404);
}

TEST_F(PasteImageImportTest, APictureWithoutATableFailsWithTheReason) {
    // No rows: the blank picture has nothing to read.
    const auto blank = table_png({});
    const auto started = upload("foundry/import/image", "blank.png", blank);
    ASSERT_EQ(started.status, 202) << started.body;
    const auto state = wait_for_task(started.json()["task_id"].get<std::string>());
    EXPECT_EQ(state["status"], "FAILURE") << state.dump();
    EXPECT_EQ(state["error"], "No text was found in the image.");
    EXPECT_TRUE(state["csv"].is_null());
    EXPECT_EQ(images_waiting(), 0U);
}

TEST_F(PasteImageImportTest, WhatIsNotAPngJpegOrWebpImageIsRefusedBeforeAnyJob) {
    const auto jobs_before = image_jobs();
    const std::string png_signature = "\x89PNG\r\n\x1A\n";
    static constexpr char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00";
    struct Case {
        std::string name;
        std::string file_name;
        std::string content;
        std::string field;
        int status;
        std::string message;
    };
    // Each case is refused with its status and a message fragment, and the error is keyed "file"
    // even when another field name was sent.
    const std::vector<Case> cases = {
        {"a GIF", "table.gif", std::string(kGif, sizeof kGif - 1), "file", 400, "PNG, JPEG or WebP"},
        {"text named .png", "table.png", "Name,ARR\nAcme,12\n", "file", 400, "PNG, JPEG or WebP"},
        {"an empty file", "table.png", "", "file", 400, "PNG, JPEG or WebP"},
        {"a PNG signature and nothing else", "table.png", png_signature + "garbage", "file", 400, "damaged"},
        {"over 8 MB", "big.png", png_signature + std::string(std::size_t{8} * 1024 * 1024, '\0'), "file", 413, "8 MB"},
        {"another field name", "table.png", table_png({{"a", "b"}}), "image", 400, "Choose an image"},
    };
    for (const auto &c : cases) {
        const auto reply = upload("foundry/import/image", c.file_name, c.content, c.field);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        EXPECT_NE(reply.json().value("message", "").find(c.message), std::string::npos) << c.name << ": " << reply.body;
        EXPECT_TRUE(reply.json()["errors"].contains("file")) << c.name << ": " << reply.body;
    }
    // None of the refusals created a job row or kept a file.
    EXPECT_EQ(image_jobs(), jobs_before);
    EXPECT_EQ(images_waiting(), 0U);
}

} // namespace
} // namespace vantlock::api::testing
