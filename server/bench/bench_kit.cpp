#include "bench_kit.hpp"

#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

std::string workspace_database(const EngineProcess &engine, const std::string &workspace) {
    auto database = engine.workspace_prefix() + workspace;
    std::replace(database.begin(), database.end(), '-', '_');
    return database;
}

httplib::Result upload_file(EngineProcess &engine, const std::string &workspace, const std::string &access,
                            const std::filesystem::path &file) {
    httplib::Client client("127.0.0.1", engine.port());
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    const std::string boundary = "bench-boundary-7c1f";
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             file.filename().string() + "\"\r\nContent-Type: text/csv\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    std::FILE *in = std::fopen(file.c_str(), "rb");
    const auto total = head.size() + std::filesystem::file_size(file) + tail.size();
    auto reply = client.Post(("/api/v1/client/" + workspace + "/foundry/filestore/").c_str(),
                             {{"Authorization", "Bearer " + access}}, total,
                             [&](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                 if (offset < head.size()) {
                                     sink.write(head.data() + offset, head.size() - offset);
                                     return true;
                                 }
                                 static thread_local std::vector<char> chunk(1 << 20);
                                 const auto got = std::fread(chunk.data(), 1, chunk.size(), in);
                                 if (got > 0) {
                                     sink.write(chunk.data(), got);
                                 } else {
                                     sink.write(tail.data(), tail.size());
                                 }
                                 return true;
                             },
                             "multipart/form-data; boundary=" + boundary);
    std::fclose(in);
    return reply;
}

void write_accounts_csv(const std::filesystem::path &file, long from, long rows, int version) {
    std::FILE *out = std::fopen(file.c_str(), "w");
    std::fputs("account_id,name,email,domain,arr,mrr,share,seats,score,nps,signed,renewal,last_seen,plan,region,"
               "industry,owner,tier,status,notes\n",
               out);
    static constexpr const char *kPlans[] = {"Starter", "Growth", "Enterprise", "Legacy"};
    static constexpr const char *kRegions[] = {"EMEA", "AMER", "APAC"};
    static constexpr const char *kIndustries[] = {"Software", "Retail", "Health", "Finance", "Education"};
    for (long i = from; i < from + rows; ++i) {
        const long arr = (i * 7919 + version * 13) % 250000;
        std::fprintf(out,
                     "ACC-%07ld,Account %ld,ops%ld@example.com,account%ld.example.com,%ld.%02ld,%ld.%02ld,%ld%%,%ld,"
                     "%ld.%ld,%ld,2023-%02ld-%02ld,%02ld/%02ld/2026,2025-%02ld-%02ld %02ld:%02ld:%02ld,%s,%s,%s,"
                     "csm%ld@example.com,T%ld,%s,\"Renewal call %ld, v%d\"\n",
                     i, i, i, i, arr, i % 100, arr / 12, i % 100, (i + version) % 101, 1 + i % 500, i % 100, i % 10,
                     (i % 21) - 10, 1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, 1 + (i / 7) % 12, 1 + (i / 3) % 28,
                     i % 24, i % 60, (i / 60) % 60, kPlans[i % 4], kRegions[i % 3], kIndustries[i % 5], i % 40,
                     i % 3 + 1, i % 17 == 0 ? "Churned" : "Active", i, version);
    }
    std::fclose(out);
}

nlohmann::json bench_column(const std::string &name, const std::string &type, const nlohmann::json &format,
                            std::vector<std::string> tags, bool key) {
    return {{"name", name},          {"display_name", name},    {"data_type", type},
            {"date_format", format}, {"tags", std::move(tags)}, {"is_primary_key", key}};
}

double psql_ms(const TestCluster &cluster, const std::string &database, const std::string &sql) {
    ProcessOptions psql =
        command({(postgres_bin() / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                 std::to_string(cluster.port()), "-U", "vantlock", "-d", database, "-c", sql});
    psql.env = {{"PGPASSWORD", cluster.password()}};
    const auto start = Clock::now();
    const auto done = run_to_end(psql, std::chrono::minutes(60));
    const auto ms = ms_since(start);
    if (done.exit_code != 0) {
        std::fprintf(stderr, "psql failed: %s\n", done.err.c_str());
        return 0;
    }
    return ms;
}

bool jobs_settle(const TestCluster &cluster, const EngineProcess &engine, const std::string &workspace,
                 std::chrono::minutes limit) {
    auto connection = cluster.connect(engine.control_database());
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        pqxx::nontransaction query(*connection);
        if (query
                .exec_params1("SELECT count(*) FROM jobs WHERE workspace = $1 AND status IN ('queued', 'running')",
                              workspace)[0]
                .as<long long>() == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace vantlock::api::testing
