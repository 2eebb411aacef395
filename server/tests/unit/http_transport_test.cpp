// The HTTP transport in-process, with routes of the test's own: every mitigation of the adapter, seen from
// the wire. No database is involved.
#include "app/router.hpp"
#include "http/access_policy.hpp"
#include "http/api_error.hpp"
#include "http/dispatcher.hpp"
#include "http/http_server.hpp"
#include "http/request_context.hpp"
#include "http/static_files.hpp"
#include "support/http_client.hpp"
#include "support/test_paths.hpp"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace vantlock::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpClient;
using testing::raw_exchange;
using testing::RawConnection;
using testing::response_statuses;

// JSON bodies above 16 KiB (16384 bytes) are refused; the "over the JSON limit" case sends 16385
// spaces, one byte past it.
constexpr std::size_t kJsonLimit = 16 * 1024;
// Multipart bodies are capped at 512 KiB. The cap goes to both the dispatcher and the server's
// max_payload. The 300 KiB upload stays under it, while a file of exactly this size plus its form
// framing goes over.
constexpr std::size_t kUploadLimit = 512 * 1024;

// Collects the temporary paths the upload route was handed. After the response, a test can check
// that each file sat in the upload directory and is gone. It is read and written only under
// TestServer::mutex.
struct SeenUpload {
    std::vector<fs::path> paths;
};

// Runs a real HttpServer on a free local port with the test's own routes. Construction binds and
// starts, so a test can connect as soon as the object exists. Members are built in declaration
// order, so the dispatcher's initializer finds router, access and static_files already
// constructed.
class TestServer {
public:
    // tweaks lets a test set threads and timeouts. Port, upload_dir and max_payload are always
    // overwritten here to match the fixture. If the port cannot be bound, the constructor throws
    // with the bind error text.
    explicit TestServer(HttpSettings tweaks = {})
        : port(testing::free_port()), access(port, {"http://127.0.0.1:1430"}), static_files(fs::path()),
          dispatcher(router, access, static_files, lookup(), [](RequestContext &) {}, {kJsonLimit, kUploadLimit}) {
        // Routes are added before the server is created and started, so no request can reach a
        // router that is still being filled.
        add_routes();
        tweaks.port = port;
        tweaks.upload_dir = uploads.path();
        tweaks.max_payload = kUploadLimit;
        server = std::make_unique<HttpServer>(tweaks, dispatcher);
        // bind reports a taken port as an error value with a message instead of throwing; it is
        // checked before start, so the fixture fails at construction.
        const auto bound = server->bind();
        if (!bound) {
            throw std::runtime_error(bound.error());
        }
        server->start();
    }

    // Resolves only the exact id "known"; any other id, including "Known", gives nullopt, which
    // the tests see answered as 404 workspace_missing.
    static WorkspaceLookup lookup() {
        return [](std::string_view id) -> std::optional<WorkspaceRef> {
            if (id == "known") {
                return WorkspaceRef{"known", "Known Ltd", "db_known"};
            }
            return std::nullopt;
        };
    }

    void add_routes() {
        router.add(Method::Get, "/ping", [](RequestContext &) { return json_response(200, {{"pong", true}}); });
        router.add(Method::Get, "/ze-vuv/health", [](RequestContext &) {
            return json_response(200, {{"status", "ok"}});
        });
        // Echoes the parsed body back, so a test can see the JSON arrived whole and intact.
        router.add(Method::Post, "/echo", [](RequestContext &ctx) {
            return json_response(200, {{"received", ctx.json()}});
        });
        // Throws a message holding a CR LF and a header-shaped line, so
        // ExceptionsBecomeAPlainJson500 can check that neither the text nor an extra header
        // reaches the response.
        router.add(Method::Get, "/boom",
                   [](RequestContext &) -> Response { throw std::runtime_error("secret detail\r\nX-Injected: yes"); });
        // Reports each uploaded file's field, name, size and whether its bytes equal
        // expected_upload, and records its path. Declaring the route with BodyKind::Multipart is
        // what makes a JSON body to it get 415.
        router.add(Method::Post, "/upload",
                   [this](RequestContext &ctx) {
                       nlohmann::json files = nlohmann::json::array();
                       for (const auto &file : ctx.files) {
                           // The file is read inside the handler because the test later expects it
                           // to be deleted once the request is over.
                           std::ifstream in(file.path, std::ios::binary);
                           const std::string content((std::istreambuf_iterator<char>(in)),
                                                     std::istreambuf_iterator<char>());
                           files.push_back({{"field", file.field},
                                            {"filename", file.filename},
                                            {"size", file.size},
                                            {"same", content == expected_upload}});
                           // Handlers run on server worker threads while the test thread reads
                           // seen, so both sides take the same mutex.
                           const std::lock_guard lock(mutex);
                           seen.paths.push_back(file.path);
                       }
                       nlohmann::json fields = nlohmann::json::object();
                       for (const auto &[name, value] : ctx.form_fields) {
                           fields[name] = value;
                       }
                       return json_response(200, {{"files", files}, {"fields", fields}});
                   },
                   {BodyKind::Multipart});
        // Registered through add_workspace with the V1 prefix, which the tests reach as
        // /api/v1/client/<id>/thing; the handler reads the resolved workspace from
        // ctx.current_workspace().
        router.add_workspace(Method::Get, WorkspacePrefix::V1, "thing", [](RequestContext &ctx) {
            return json_response(200, {{"workspace", ctx.current_workspace().id}});
        });
    }

    // Declared first, so it is set before access is built with the same port the server listens
    // on.
    std::uint16_t port;
    testing::TempDir uploads{"vantlock-uploads"};
    Router router;
    AccessPolicy access;
    StaticFiles static_files;
    Dispatcher dispatcher;
    // Declared after dispatcher and router, so it is destroyed before them and no worker outlives
    // the routes it calls.
    std::unique_ptr<HttpServer> server;
    // Set by the upload test before it sends the request; the handler compares every file against
    // it.
    std::string expected_upload;
    std::mutex mutex;
    SeenUpload seen;
};

std::string request(std::string_view method, std::string_view path, std::string_view extra_headers = "",
                    std::string_view body = "") {
    std::string text =
        std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extra_headers);
    if (!body.empty()) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + std::string(body);
}

// Meant for raw text holding a single response: the body runs from the first CR LF CR LF to the
// end.
nlohmann::json body_of(const std::string &raw) {
    const auto start = raw.find("\r\n\r\n");
    return nlohmann::json::parse(raw.substr(start + 4));
}

// Three pipelined requests must come back as three responses in order, with the 404 in the middle,
// on a connection left open. The second read reports all four statuses, so received accumulates
// across reads on one RawConnection.
TEST(HttpTransportTest, ReusesConnectionsAndAnswersPipelinedRequestsInOrder) {
    TestServer server;
    RawConnection connection(server.port);
    ASSERT_TRUE(connection.send(request("GET", "/ping") + request("GET", "/missing") + request("GET", "/ping")));
    const auto first = connection.read_responses(3);
    EXPECT_EQ(response_statuses(first.received), (std::vector<int>{200, 404, 200}));
    EXPECT_FALSE(first.closed_by_server);
    ASSERT_TRUE(connection.send(request("POST", "/echo", "Content-Type: application/json\r\n", R"({"n":1})")));
    const auto second = connection.read_responses(4);
    EXPECT_EQ(response_statuses(second.received), (std::vector<int>{200, 404, 200, 200}));
}

TEST(HttpTransportTest, RefusedBodiesCloseTheConnectionSoNothingIsReadAsTheNextRequest) {
    // Each first request leaves a body unread; the second, pipelined behind it, must never be answered from
    // the middle of that body: the server answers the first and closes.
    const std::string big(8 * 1024, 'x');
    // About 8 KiB of JSON, under kJsonLimit, so the cases using it are refused for path, method,
    // host or workspace and never for size.
    const std::string json_body = R"({"a":")" + big + R"("})";
    // Pairs a first request with the one status expected; code is the JSON error code, empty where
    // no error body is checked.
    struct Case {
        std::string name;
        std::string first;
        int status;
        std::string code;
    };
    // The chunked case carries no Content-Length and gets 411. The GET with a body is answered
    // 200, yet its unread body still forces a close. The foreign-host case is written by hand
    // because request() always sends Host 127.0.0.1.
    const Case cases[] = {
        {"chunked upload",
         "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n",
         411, "length_required"},
        {"wrong content type", request("POST", "/echo", "Content-Type: text/plain\r\n", big), 415,
         "unsupported_media_type"},
        {"over the JSON limit",
         request("POST", "/echo", "Content-Type: application/json\r\n", std::string(kJsonLimit + 1, ' ')), 413,
         "payload_too_large"},
        {"unknown path", request("POST", "/nowhere", "Content-Type: application/json\r\n", json_body), 404,
         "not_found"},
        {"wrong method", request("PUT", "/ping", "Content-Type: application/json\r\n", json_body), 405,
         "method_not_allowed"},
        {"foreign host",
         "POST /echo HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(json_body.size()) + "\r\n\r\n" + json_body,
         400, "host_not_allowed"},
        {"GET with a body", request("GET", "/ping", "", big), 200, ""},
        {"missing workspace",
         request("POST", "/api/v1/client/gone/thing", "Content-Type: application/json\r\n", json_body), 404,
         "workspace_missing"},
    };
    TestServer server;
    for (const auto &c : cases) {
        RawConnection connection(server.port);
        // Asks for two responses, waiting up to 3 s; exactly one status proves the pipelined GET
        // /ping was never answered.
        ASSERT_TRUE(connection.send(c.first + request("GET", "/ping")));
        const auto reply = connection.read_responses(2, 3s);
        EXPECT_EQ(response_statuses(reply.received), std::vector<int>{c.status}) << c.name << "\n" << reply.received;
        EXPECT_TRUE(reply.closed_by_server) << c.name;
        // The refusal itself must announce Connection: close, not only drop the socket.
        EXPECT_NE(reply.received.find("Connection: close"), std::string::npos) << c.name;
        if (!c.code.empty()) {
            EXPECT_EQ(body_of(reply.received)["code"], c.code) << c.name;
        }
    }
}

// A 6 KiB text wrapped in JSON, under kJsonLimit and sent with a charset parameter on
// Content-Type, is read whole and echoed. The GET behind it is then answered on the same
// connection.
TEST(HttpTransportTest, ReadsAcceptedBodiesWholeAndKeepsTheConnection) {
    TestServer server;
    const std::string text(6 * 1024, 'y');
    const std::string body = nlohmann::json{{"text", text}}.dump();
    RawConnection connection(server.port);
    ASSERT_TRUE(connection.send(request("POST", "/echo", "Content-Type: application/json; charset=utf-8\r\n", body) +
                                request("GET", "/ping")));
    const auto reply = connection.read_responses(2);
    EXPECT_EQ(response_statuses(reply.received), (std::vector<int>{200, 200}));
    EXPECT_FALSE(reply.closed_by_server);
    EXPECT_NE(reply.received.find(text), std::string::npos);
}

// The body stops after the colon, so parsing fails; only the fixed prefix of the message is
// checked, since the rest is the parser's own wording.
TEST(HttpTransportTest, MalformedJsonGetsTheParsersReason) {
    TestServer server;
    const auto reply = HttpClient(server.port).post_json("/echo", R"({"a": )");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json()["code"], "invalid_json");
    EXPECT_TRUE(reply.json()["message"].get<std::string>().starts_with("The request body is not valid JSON: "))
        << reply.body;
}

// Builds a two-part form: a text field note and a file field named data.csv. Each delimiter is
// "--" plus boundary, and the closing one adds a trailing "--".
std::string multipart(const std::string &boundary, const std::string &file_content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello there\r\n--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"data.csv\"\r\nContent-Type: "
           "text/csv\r\n\r\n" +
           file_content + "\r\n--" + boundary + "--\r\n";
}

TEST(HttpTransportTest, UploadsAreStreamedToFilesThatGoWithTheRequest) {
    TestServer server;
    std::string content;
    // Rows are appended until content reaches 300 KiB, under kUploadLimit. Each row carries bytes
    // 0x01, 0x02, 0xff and a CR LF, so the byte-for-byte check covers non-text bytes and line
    // breaks inside the file.
    for (int i = 0; content.size() < 300 * 1024; ++i) {
        content += "row " + std::to_string(i) + ",\x01\x02\xff\r\n";
    }
    server.expected_upload = content;
    const std::string boundary = "vantlockBoundary42";
    const auto reply =
        HttpClient(server.port)
            .send("POST", "/upload", multipart(boundary, content), "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto body = reply.json();
    ASSERT_EQ(body["files"].size(), 1U);
    EXPECT_EQ(body["files"][0]["filename"], "data.csv");
    EXPECT_EQ(body["files"][0]["size"], content.size());
    EXPECT_TRUE(body["files"][0]["same"].get<bool>());
    EXPECT_EQ(body["fields"]["note"], "hello there");
    // Taken on the test thread to read seen, which the handler filled on a worker.
    const std::lock_guard lock(server.mutex);
    ASSERT_EQ(server.seen.paths.size(), 1U);
    // The file was written under the fixture's upload directory, and its absence now shows it was
    // removed once the request ended.
    EXPECT_EQ(server.seen.paths[0].parent_path(), server.uploads.path());
    EXPECT_FALSE(fs::exists(server.seen.paths[0])) << "the upload outlived its request";
}

// Three refused uploads: a file of exactly kUploadLimit, whose form framing pushes the body over;
// a JSON body to the multipart-only route; and a multipart type with no boundary. None may leave a
// file behind.
TEST(HttpTransportTest, UploadsOutsideTheRulesLeaveNothingBehind) {
    TestServer server;
    const std::string boundary = "b0undary";
    HttpClient http(server.port);
    const auto too_big = http.send("POST", "/upload", multipart(boundary, std::string(kUploadLimit, 'z')),
                                   "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(too_big.status, 413);
    const auto as_json = http.post_json("/upload", "{}");
    EXPECT_EQ(as_json.status, 415);
    const auto no_boundary = http.send("POST", "/upload", "x", "multipart/form-data");
    EXPECT_EQ(no_boundary.status, 415);
    EXPECT_TRUE(fs::is_empty(server.uploads.path()));
}

// The exception text is searched for in the body and in every header, and no header named
// X-Injected may appear.
TEST(HttpTransportTest, ExceptionsBecomeAPlainJson500) {
    TestServer server;
    const auto reply = HttpClient(server.port).get("/boom");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.json()["code"], "server_error");
    EXPECT_EQ(reply.body.find("secret"), std::string::npos);
    for (const auto &[name, value] : reply.headers) {
        EXPECT_EQ(value.find("secret"), std::string::npos) << name;
        EXPECT_NE(name, "X-Injected");
    }
}

TEST(HttpTransportTest, AnswersOnlyAllowedHostsAndOriginsWithCors) {
    TestServer server;
    HttpClient http(server.port);
    // raw_exchange lets the test write its own Host; a name with a port, rebind.example:80, must
    // still be refused as host_not_allowed.
    const auto foreign = raw_exchange(server.port, "GET /ping HTTP/1.1\r\nHost: rebind.example:80\r\n\r\n", 2s);
    EXPECT_EQ(response_statuses(foreign.received), std::vector<int>{400});
    EXPECT_EQ(body_of(foreign.received)["code"], "host_not_allowed");

    // An Origin outside the allowed list gets 403 origin_not_allowed and no
    // Access-Control-Allow-Origin.
    const auto evil = http.get("/ping", {{"Origin", "http://evil.example"}});
    EXPECT_EQ(evil.status, 403);
    EXPECT_EQ(evil.json()["code"], "origin_not_allowed");
    EXPECT_FALSE(evil.header("Access-Control-Allow-Origin"));

    for (const auto *origin : {"app://localhost", "http://127.0.0.1:1430"}) {
        const auto ok = http.get("/ping", {{"Origin", origin}});
        EXPECT_EQ(ok.status, 200);
        EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(ok.header("Vary"), "Origin");
        const auto refused = http.post_json("/echo", "{", {{"Origin", origin}});
        EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), origin) << "errors must be readable by the page";
    }
    // The preflight asks for POST with lower-case header names. It must get 204, a list naming
    // them in canonical casing, and allowed methods that include PATCH.
    const auto preflight =
        http.send("OPTIONS", "/echo", "", "",
                  {{"Origin", "app://localhost"},
                   {"Access-Control-Request-Method", "POST"},
                   {"Access-Control-Request-Headers", "authorization, user-hierarchy, content-type"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "app://localhost");
    const auto allowed_headers = preflight.header("Access-Control-Allow-Headers").value_or("");
    for (const auto *name : {"Authorization", "User-Hierarchy", "Content-Type"}) {
        EXPECT_NE(allowed_headers.find(name), std::string::npos) << name;
    }
    EXPECT_NE(preflight.header("Access-Control-Allow-Methods").value_or("").find("PATCH"), std::string::npos);
}

TEST(HttpTransportTest, MethodsOutsideTheApiAreRefusedAsJson) {
    TestServer server;
    // TRACE and CONNECT have no route here and BREW is no standard method. Either 400 or 405
    // passes, but the answer must be one JSON error followed by a close.
    for (const auto *method : {"TRACE", "CONNECT", "BREW"}) {
        const auto reply =
            raw_exchange(server.port, std::string(method) + " /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 2s);
        const auto statuses = response_statuses(reply.received);
        ASSERT_EQ(statuses.size(), 1U) << method << reply.received;
        EXPECT_TRUE(statuses[0] == 400 || statuses[0] == 405) << method;
        EXPECT_TRUE(body_of(reply.received).contains("code")) << method;
        EXPECT_TRUE(reply.closed_by_server) << method;
    }
}

// With a known id, an unmatched tail is plain not_found. An unknown id gets 404 workspace_missing
// with a non-empty error field, even where no route could match: v2, a /cet prefix, a wrong tail.
// The id match is case-sensitive, and "..%2F" is just another unknown id.
TEST(HttpTransportTest, TheWorkspaceGateRunsBeforeRouting) {
    TestServer server;
    HttpClient http(server.port);
    EXPECT_EQ(http.get("/api/v1/client/known/thing").json()["workspace"], "known");
    EXPECT_EQ(http.get("/api/v1/client/known/nothing").json()["code"], "not_found");
    for (const auto *path : {"/api/v1/client/gone/thing", "/api/v2/client/gone/anything", "/cet/api/v1/client/gone/x",
                             "/api/v1/client/Known/thing", "/api/v1/client/..%2F/thing"}) {
        const auto reply = http.get(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.json()["code"], "workspace_missing") << path;
        EXPECT_FALSE(reply.json().value("error", "").empty()) << path;
    }
}

// A second server on the same port, sharing the first fixture's dispatcher, must fail at bind with
// the port number in its message.
TEST(HttpTransportTest, ASecondServerCannotShareThePort) {
    TestServer first;
    HttpSettings settings;
    settings.port = first.port;
    HttpServer second(settings, first.dispatcher);
    const auto bound = second.bind();
    ASSERT_FALSE(bound);
    EXPECT_NE(bound.error().find(std::to_string(first.port)), std::string::npos);
}

// Each connection first gets one response, so it sits idle in keep-alive rather than mid-request
// when stop runs.
TEST(HttpTransportTest, StopEndsIdleKeepAliveConnectionsRightAway) {
    HttpSettings settings;
    settings.keep_alive = 30s; // far longer than any acceptable stop
    TestServer server(settings);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port));
        idle.back()->send(request("GET", "/ping"));
        ASSERT_EQ(response_statuses(idle.back()->read_responses(1).received).size(), 1U);
    }
    const auto started = std::chrono::steady_clock::now();
    server.server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    for (auto &connection : idle) {
        // These connections already had their response, so this read only waits up to 2 s for the
        // close.
        EXPECT_TRUE(connection->read_responses(2, 2s).closed_by_server);
    }
}

// Eight idle keep-alive connections are twice the four workers; had each held a worker, the health
// request could not be answered within 3 s.
TEST(HttpTransportTest, HealthIsAnsweredWhileIdleKeepAliveConnectionsHoldEveryWorker) {
    HttpSettings settings;
    settings.threads = 4;
    settings.keep_alive = 2s;
    TestServer server(settings);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port));
        idle.back()->send(request("GET", "/ping"));
    }
    // Lets the eight requests reach the server before the health check.
    std::this_thread::sleep_for(200ms);
    const std::string health = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // Pins the health request at 67 bytes, so any edit to its text fails here first.
    ASSERT_EQ(health.size(), 67U);
    const auto reply = raw_exchange(server.port, health, 3s);
    EXPECT_TRUE(reply.received.starts_with("HTTP/1.1 200")) << reply.received;
    EXPECT_TRUE(reply.closed_by_server);
}

// Clients that send a request head a byte at a time, stop halfway, or never send anything must not keep the
// server from answering everyone else: waiting for a request costs no worker.
TEST(HttpTransportTest, SlowStalledAndSilentClientsDoNotKeepOthersWaiting) {
    HttpSettings settings;
    settings.threads = 4;
    settings.keep_alive = 30s; // the silent ones stay open for the whole test
    TestServer server(settings);
    std::vector<std::unique_ptr<RawConnection>> silent;
    std::vector<std::unique_ptr<RawConnection>> stalled;
    std::vector<std::unique_ptr<RawConnection>> slow;
    // 70 silent connections that never send, 70 stalled partway through the Host header, then 60
    // more fed by the sender below.
    for (int i = 0; i < 70; ++i) {
        silent.push_back(std::make_unique<RawConnection>(server.port));
        stalled.push_back(std::make_unique<RawConnection>(server.port));
        stalled.back()->send("GET /ping HTTP/1.1\r\nHost: 127.0");
    }
    for (int i = 0; i < 60; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port));
    }
    // The sender feeds the whole request to all 60 slow connections one byte per 100 ms, stopping
    // early once done is set.
    const std::string trickle = request("GET", "/ping");
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (std::size_t at = 0; at < trickle.size() && !done; ++at) {
            for (auto &connection : slow) {
                connection->send(trickle.substr(at, 1));
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    // Lets every kind of client be in place before three health checks, each of which must get 200
    // within 3 s.
    std::this_thread::sleep_for(300ms);
    const std::string health = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 3; ++i) {
        const auto reply = raw_exchange(server.port, health, 3s);
        EXPECT_TRUE(reply.received.starts_with("HTTP/1.1 200")) << "health check " << i << ": " << reply.received;
    }
    // Stops the trickle early so join does not wait for the rest of the request.
    done = true;
    sender.join();
}

// Each stage has a deadline of its own: a head that stops, or one that trickles on and on, is cut off at the
// head time counted from its first byte, with an answer that says why.
TEST(HttpTransportTest, ARequestHeadMustArriveWithinItsTime) {
    // head_timeout of 1 s is far shorter than keep_alive of 30 s, so the stalled and trickling
    // heads must get 408 while the silent connection must not.
    HttpSettings settings;
    settings.head_timeout = 1s;
    settings.keep_alive = 30s;
    TestServer server(settings);
    RawConnection stalled(server.port);
    stalled.send("GET /ping HTTP/1.1\r\nHost: 127.0");
    RawConnection trickling(server.port);
    // This head never ends: the sender appends an X every 100 ms to an open header value until
    // done is set or send fails after the server closes.
    trickling.send("GET /ping HTTP/1.1\r\nX-Slow: ");
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (!done && trickling.send("X")) {
            std::this_thread::sleep_for(100ms);
        }
    });
    for (auto *connection : {&stalled, &trickling}) {
        const auto reply = connection->read_responses(1, 5s);
        EXPECT_EQ(response_statuses(reply.received), std::vector<int>{408}) << reply.received;
        // The close may already show in the first read or arrive during a second one.
        EXPECT_TRUE(reply.closed_by_server || connection->read_responses(2, 2s).closed_by_server);
    }
    done = true;
    sender.join();
    // A silent connection is not a late request: it simply waits, within the keep-alive time.
    RawConnection silent(server.port);
    // 1.5 s of silence is past head_timeout but inside keep_alive. The request still gets 200, so
    // the head deadline counts from the first byte, not from connect.
    std::this_thread::sleep_for(1500ms);
    silent.send(request("GET", "/ping"));
    EXPECT_EQ(response_statuses(silent.read_responses(1).received), std::vector<int>{200});
}

} // namespace
} // namespace vantlock::api
