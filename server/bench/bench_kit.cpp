/*
 * Helpers the bench figures build on: steady-clock timing, a percentile pick, sign-in and a
 * streamed multipart upload to the engine over HTTP, a generated file of account changes, and
 * lookups or timed statements in a workspace database through libpq or a psql child process.
 * upload_file, physical_column, psql_ms and jobs_settle each open their own HTTP client or
 * database connection, so they hold no state between calls. jobs_settle polls the control
 * database's job table and is the wait used after requests that set work going.
 */
#include "bench_kit.hpp"

#include "modules/foundry/csv_reader.hpp"
#include "modules/foundry/csv_writer.hpp"
#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {

// A double count of milliseconds, so sub-millisecond reads keep their fraction.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy, so the caller's vector stays unsorted. The index is p times (n - 1),
// truncated. With 50 values, p 0.95 gives index 46 (the 47th smallest) and p 0.5 gives index 24.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

std::string workspace_database(const EngineProcess &engine, const std::string &workspace) {
    auto database = engine.workspace_prefix() + workspace;
    // Hyphens in the workspace name become underscores, so "acme-west" ends the name as
    // "acme_west".
    std::replace(database.begin(), database.end(), '-', '_');
    return database;
}

std::string bench_sign_in(EngineProcess &engine, const std::string &workspace) {
    const auto reply =
        engine.http().post_json("/api/v1/client/" + workspace + "/users/login/",
                                nlohmann::json{{"email", kBenchEmail}, {"password", kBenchPassword}}.dump());
    // Any status other than 200 prints the reply's body and gives an empty token.
    if (reply.status != 200) {
        std::fprintf(stderr, "bench: sign-in to %s failed: %s\n", workspace.c_str(), reply.body.c_str());
        return {};
    }
    return reply.json()["access"].get<std::string>();
}

httplib::Result upload_file(EngineProcess &engine, const std::string &workspace, const std::string &access,
                            const std::filesystem::path &file) {
    httplib::Client client("127.0.0.1", engine.port());
    // Ten-minute read and write timeouts, because a full-scale file takes minutes to send and the
    // reply comes only after the engine has handled it.
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    const std::string boundary = "bench-boundary-7c1f";
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             file.filename().string() + "\"\r\nContent-Type: text/csv\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    std::FILE *in = std::fopen(file.c_str(), "rb");
    // The content length is fixed up front as the multipart head, plus the file's size, plus the
    // closing boundary, so the provider below must deliver exactly that many bytes.
    const auto total = head.size() + std::filesystem::file_size(file) + tail.size();
    auto reply = client.Post(("/api/v1/client/" + workspace + "/foundry/filestore/").c_str(),
                             {{"Authorization", "Bearer " + access}}, total,
                             [&](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                 // httplib passes the count of bytes already sent. While that is
                                 // inside the head, the rest of the head goes out. Later calls
                                 // read the file in sequence through `in` and do not use the
                                 // offset to seek.
                                 if (offset < head.size()) {
                                     sink.write(head.data() + offset, head.size() - offset);
                                     return true;
                                 }
                                 // One 1 MiB buffer per thread, kept across calls and across
                                 // uploads.
                                 static thread_local std::vector<char> chunk(1 << 20);
                                 const auto got = std::fread(chunk.data(), 1, chunk.size(), in);
                                 if (got > 0) {
                                     sink.write(chunk.data(), got);
                                 } else {
                                     // When fread returns nothing the file is finished, so the
                                     // closing boundary is sent and the declared total is reached.
                                     sink.write(tail.data(), tail.size());
                                 }
                                 return true;
                             },
                             "multipart/form-data; boundary=" + boundary);
    // Closed only after Post returns, because the provider reads from `in` throughout the request.
    std::fclose(in);
    return reply;
}

void write_account_changes(const BenchDataset &data, const std::filesystem::path &file, long from, long changed,
                           long added) {
    std::vector<std::vector<std::string>> rows;
    // The callback copies every parsed record, so the whole of accounts.csv is held in memory and
    // rows[0] is the header.
    foundry::CsvReader reader({}, [&rows](std::vector<std::string> &fields, std::size_t) {
        rows.push_back(fields);
        return true;
    });
    std::ifstream in(data.file("accounts.csv"), std::ios::binary);
    std::vector<char> chunk(1 << 20);
    // Reads in 1 MiB chunks. The gcount test keeps the final short chunk, where read reports
    // failure but has still filled part of the buffer.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    (void)reader.finish();
    // The header, then the accounts: account_id, account_name, website, industry, region, plan_tier, arr, ...
    std::string out;
    std::vector<std::string_view> fields;
    const auto write = [&](const std::vector<std::string> &row) {
        fields.assign(row.begin(), row.end());
        foundry::append_csv_row(out, fields);
    };
    write(rows.at(0));
    // Data row i is rows[i + 1] because the header comes first. The bound stops at the end of the
    // file, so a range running past it yields fewer rows. Field 6 is arr.
    for (long i = from; i < from + changed && i + 1 < static_cast<long>(rows.size()); ++i) {
        auto row = rows[static_cast<std::size_t>(i + 1)];
        // Integer arithmetic rounds down, so 12345 becomes 135795 / 10 = 13579.
        row[6] = std::to_string(std::stoll(row[6]) * 11 / 10);
        write(row);
    }
    // The new accounts copy the first data rows under ids numbered from accounts + 1: with 100000
    // accounts the first added id is ACC-100001.
    for (long i = 0; i < added && i + 1 < static_cast<long>(rows.size()); ++i) {
        auto row = rows[static_cast<std::size_t>(i + 1)];
        row[0] = data.account_id(data.options.accounts + 1 + i);
        row[1] += " (branch)";
        write(row);
    }
    // Written in a single write, in binary mode, so the CSV writer's line endings are kept as they
    // are.
    std::ofstream(file, std::ios::binary) << out;
}

std::string physical_column(const TestCluster &cluster, const std::string &database, const std::string &object_id,
                            const std::string &name) {
    // exec_params1 throws unless exactly one row comes back, so an unknown object id or column
    // name ends in an exception.
    auto connection = cluster.connect(database);
    pqxx::nontransaction query(*connection);
    return query
        .exec_params1("SELECT physical FROM object_columns WHERE object_id = $1::uuid AND name = $2", object_id,
                      name)[0]
        .as<std::string>();
}

nlohmann::json bench_column(const std::string &name, const std::string &type, const nlohmann::json &format,
                            std::vector<std::string> tags, bool key) {
    // The format is passed through as given; callers here pass null for columns with no date
    // format.
    return {{"name", name},          {"display_name", name},    {"data_type", type},
            {"date_format", format}, {"tags", std::move(tags)}, {"is_primary_key", key}};
}

double psql_ms(const TestCluster &cluster, const std::string &database, const std::string &sql) {
    // -X skips psqlrc files and -q quiets the output. ON_ERROR_STOP makes any failing statement
    // give a non-zero exit code, which is what produces the 0 below.
    ProcessOptions psql =
        command({(postgres_bin() / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                 std::to_string(cluster.port()), "-U", "vantlock", "-d", database, "-c", sql});
    // The password goes through PGPASSWORD, so psql never prompts.
    psql.env = {{"PGPASSWORD", cluster.password()}};
    const auto start = Clock::now();
    // The measured time includes psql's start-up and connection as well as the statement; a run is
    // allowed up to 60 minutes.
    const auto done = run_to_end(psql, std::chrono::minutes(60));
    const auto ms = ms_since(start);
    if (done.exit_code != 0) {
        std::fprintf(stderr, "psql failed: %s\n", done.err.c_str());
        // 0 marks failure; series_figures stops its facts comparison when it sees a time of 0 or
        // less.
        return 0;
    }
    return ms;
}

bool jobs_settle(const TestCluster &cluster, const EngineProcess &engine, const std::string &workspace,
                 std::chrono::minutes limit) {
    // One connection serves every poll.
    auto connection = cluster.connect(engine.control_database());
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        // A fresh nontransaction on each poll, so each count sees the job states committed since
        // the last one.
        pqxx::nontransaction query(*connection);
        if (query
                .exec_params1("SELECT count(*) FROM jobs WHERE workspace = $1 AND status IN ('queued', 'running')",
                              workspace)[0]
                .as<long long>() == 0) {
            return true;
        }
        // Polls every 20 ms, so the wait adds little to a timed step.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace vantlock::api::testing
