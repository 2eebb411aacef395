// The page side of the bridge, run in a real JavaScript engine: what reaches the page's listeners is
// exactly what the shell sent, whatever the text.
#include "backend/json_text.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/event_script.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <string>
#include <vector>

namespace vantlock::gtk {
namespace {

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = jsc_context_new();
        // Just enough of a browser page for the bridge: a window, a message channel that records what it is
        // sent, and a setTimeout that records the errors the bridge reports.
        eval(R"js(
            var window = this;
            var posted = [];
            var reported = [];
            var received = [];
            function setTimeout(task) { try { task(); } catch (error) { reported.push(String(error)); } }
            window.webkit = { messageHandlers: { vantlock: { postMessage: function (message) {
                if (message.command === 'throws') { throw new Error('cannot clone'); }
                posted.push(message);
                // The shell replies with the value's JSON text.
                return Promise.resolve('{"phase":"idle","message":"Not started","api_base_url":""}');
            } } } };
        )js");
        // The bridge is loaded into the same global scope, after the page globals the tests
        // inspect.
        eval(std::string(bridge_script()));
    }

    void TearDown() override { g_object_unref(m_context); }

    // Evaluates code and returns its result as a string, or "" for undefined; a thrown exception
    // fails the test and is cleared, so the next evaluation starts clean.
    std::string eval(const std::string &code) {
        JSCValue *value = jsc_context_evaluate(m_context, code.c_str(), static_cast<gssize>(code.size()));
        JSCException *exception = jsc_context_get_exception(m_context);
        std::string text;
        if (exception != nullptr) {
            ADD_FAILURE() << "script threw: " << jsc_exception_get_message(exception) << "\n" << code;
            jsc_context_clear_exception(m_context);
        } else if (jsc_value_is_undefined(value) == FALSE) {
            gchar *raw = jsc_value_to_string(value);
            text = raw;
            g_free(raw);
        }
        g_object_unref(value);
        return text;
    }

    // Builds the script the shell would use to deliver this batch and checks that every byte is
    // printable ASCII from 0x20 to 0x7e; an ASSERT here only returns from this helper, so a bad
    // byte stops the script from running.
    void deliver(const std::vector<BridgeEvent> &events) {
        const std::string script = event_batch_script(events);
        for (const char c : script) {
            // Plain ASCII with no line breaks: nothing in it can end a string literal early.
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
                << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << script;
        }
        eval(script);
    }

    JSCContext *m_context = nullptr;
};

TEST_F(PageFixture, LogLinesArriveIntactWhateverTheirText) {
    struct Case {
        const char *label;
        std::string sent;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"quotes and backslashes", R"(say "hi" \ then \" and \\n)", R"(say "hi" \ then \" and \\n)"},
        {"closing script tag", "</script><script>globalThis.injected = true</script>",
         "</script><script>globalThis.injected = true</script>"},
        {"breakout attempt", R"("]]);globalThis.injected = true;//)", R"("]]);globalThis.injected = true;//)"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a\u2028b\u2029c"},
        {"newline, tab and control bytes",
         std::string("a\nb\tc\x01"
                     "d\0e",
                     9),
         std::string("a\nb\tc\x01"
                     "d\0e",
                     9)},
        {"non-ASCII and astral", "žluťoučký — 😀", "žluťoučký — 😀"},
        {"stray byte", "ok \xff end", "ok \uFFFD end"},
        {"truncated sequence", "end \xc3", "end \uFFFD"},
        {"empty", "", ""},
    };
    // The listener appends each log line it receives to received, in arrival order.
    eval("__VANTLOCK_BRIDGE__.listen('backend://log', function (line) { received.push(line); });");

    std::vector<BridgeEvent> batch;
    for (const auto &c : cases) {
        // json_string turns the raw text into a JSON string literal, the payload form used for log
        // lines; a stray or truncated byte becomes U+FFFD, as the expected values show.
        batch.push_back({"backend://log", json_string(c.sent)}); // what the output readers emit
    }
    deliver(batch);

    // Every case must arrive, the empty line included.
    ASSERT_EQ(eval("String(received.length)"), std::to_string(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The engine decodes the expected text itself, so the comparison does not lean on the shell's escaping.
        GBytes *bytes = g_bytes_new(cases[i].expected.data(), cases[i].expected.size());
        JSCValue *expected = jsc_value_new_string_from_bytes(m_context, bytes);
        g_bytes_unref(bytes);
        // The expected value is set as a global and compared with === inside the engine; on a
        // mismatch the received value is printed as JSON.
        jsc_context_set_value(m_context, "expected", expected);
        g_object_unref(expected);
        EXPECT_EQ(eval("String(received[" + std::to_string(i) + "] === expected)"), "true")
            << cases[i].label << ": got " << eval("JSON.stringify(received[" + std::to_string(i) + "])");
    }
    // None of the texts ran as code.
    EXPECT_EQ(eval("typeof globalThis.injected"), "undefined");
}

TEST_F(PageFixture, PayloadsThatAreNotJsonAreDroppedNotRun) {
    eval("__VANTLOCK_BRIDGE__.listen('backend://status', function (s) { received.push(s); });");
    // The middle payload is not JSON: it must neither reach the listener nor run, and the bridge
    // reports it once through setTimeout, so reported ends with one entry.
    deliver({
        {"backend://status", R"({"phase":"preparing","message":"Resolving local services"})"},
        {"backend://status", R"(1]);globalThis.injected = true;([)"},
        {"backend://status", R"({"phase":"ready","message":"Backend ready","error":null})"},
    });
    EXPECT_EQ(eval("JSON.stringify(received)"), R"([{"phase":"preparing","message":"Resolving local services"},)"
                                                R"({"phase":"ready","message":"Backend ready","error":null}])");
    EXPECT_EQ(eval("String(reported.length)"), "1");
    EXPECT_EQ(eval("typeof globalThis.injected"), "undefined");
}

TEST_F(PageFixture, ListenersGetOnlyTheirEventsAndStopAfterUnlisten) {
    eval(R"js(
        var first = __VANTLOCK_BRIDGE__.listen('backend://log', function (line) { received.push('first:' + line); });
        __VANTLOCK_BRIDGE__.listen('backend://log', function () { throw new Error('listener failed'); });
        __VANTLOCK_BRIDGE__.listen('backend://log', function (line) { received.push('third:' + line); });
    )js");
    deliver({{"backend://log", R"("one")"}, {"backend://other", R"("not for us")"}});
    // Calling the function that listen returned removes the first listener, so "two" reaches only
    // the third.
    eval("first();");
    deliver({{"backend://log", R"("two")"}});

    // The throwing second listener does not stop the third from getting each line.
    EXPECT_EQ(eval("JSON.stringify(received)"), R"(["first:one","third:one","third:two"])");
    EXPECT_EQ(eval("String(reported.length)"), "2"); // the failing listener, once per event, reported
}

TEST_F(PageFixture, InvokeSendsCommandAndArgsAndAlwaysReturnsAPromise) {
    eval(R"js(
        var results = [
            __VANTLOCK_BRIDGE__.invoke('app_version'),
            __VANTLOCK_BRIDGE__.invoke('backend_log_tail', { lines: 5 }),
            __VANTLOCK_BRIDGE__.invoke('throws', {}),
        ];
        results.forEach(function (p) { p.catch(function () {}); });
    )js");
    // invoke without arguments posts args as null; the throws command fails inside postMessage, so
    // it never reaches posted.
    EXPECT_EQ(eval("JSON.stringify(posted)"),
              R"([{"command":"app_version","args":null},{"command":"backend_log_tail","args":{"lines":5}}])");
    // Even the synchronous throw from postMessage comes back as a promise, in that case a rejected
    // one.
    EXPECT_EQ(eval("results.every(function (p) { return p instanceof Promise; })"), "true");
    // The shell replies with JSON text; the resolved value is the parsed object, whose keys keep
    // their order.
    eval("var keys; results[0].then(function (value) { keys = Object.keys(value).join(); });");
    EXPECT_EQ(eval("keys"), "phase,message,api_base_url");
    eval("var failure; results[2].catch(function (error) { failure = error.message; });");
    // The rejection carries the message of the error postMessage threw.
    EXPECT_EQ(eval("failure"), "cannot clone");
}

TEST_F(PageFixture, PageCannotReplaceTheBridge) {
    // Both the global reassignment and the write to original.invoke must have no effect; the try
    // absorbs the TypeError that strict code would raise.
    eval(R"js(
        var original = window.__VANTLOCK_BRIDGE__;
        window.__VANTLOCK_BRIDGE__ = { invoke: null, listen: null };
        try { original.invoke = null; } catch (error) {}
    )js");
    EXPECT_EQ(eval("String(window.__VANTLOCK_BRIDGE__ === original && typeof original.invoke)"), "function");
    // The bridge object still has exactly invoke and listen as its own enumerable keys.
    EXPECT_EQ(eval("Object.keys(window.__VANTLOCK_BRIDGE__).join()"), "invoke,listen");
}

} // namespace
} // namespace vantlock::gtk
