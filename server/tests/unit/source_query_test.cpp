// The check of what a database source may run: one SELECT or a table name, read by a tokenizer that knows
// the database's quoting and comments, so nothing can hide a second statement or a write.
#include "modules/foundry/source_query.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

// Each accepted text must come back unchanged as sql with an empty table, so the check only judges
// a query and never rewrites it.
TEST(SourceQuery, OneSelectRunsAsTyped) {
    const std::vector<std::string> accepted = {
        "SELECT * FROM accounts",
        "select id, 'a;b' AS x from t;",
        "SELECT 1;  ; -- trailing notes only\n",
        "WITH recent AS (SELECT * FROM t WHERE d > now() - interval '7 days') SELECT * FROM recent",
        "WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r",
        "WITH a AS MATERIALIZED (SELECT 1), b AS NOT MATERIALIZED (TABLE a) SELECT * FROM a, b",
        "WITH RECURSIVE t(id, up) AS (SELECT 1, 0) SEARCH DEPTH FIRST BY id SET ord SELECT * FROM t ORDER BY ord",
        "-- the weekly report\nSELECT 1 /* ; DELETE FROM t */",
        "SELECT /* outer /* inner */ still a comment; DELETE FROM t */ 1",
        "SELECT $$;DELETE FROM t;$$ AS note",
        "SELECT $tag$ it's $$ ; $tag$, a$b FROM t",
        "SELECT E'it\\'s; fine'",
        "SELECT 'back\\slash' AS path",
        "(SELECT 1) UNION (SELECT 2)",
        R"(SELECT "weird;name" FROM "Table")",
        "SELECT substring(name FOR 3) FROM t WHERE note = 'FOR UPDATE INTO'",
    };
    for (const auto &typed : accepted) {
        const auto query = read_only_source_query(typed);
        ASSERT_TRUE(query.ok()) << typed << ": " << query.error();
        EXPECT_EQ(query->sql, typed);
        EXPECT_EQ(query->table, "");
    }
}

// A bare name is lower-cased and a double-quoted one kept, each dotted part is quoted with inner
// quotes doubled, and table holds the last part unquoted. For example, "Sales.Accounts" gives
// "sales"."accounts" and table accounts, and trailing spaces and ';' are dropped.
TEST(SourceQuery, ATableNameBecomesAQuotedSelect) {
    struct Case {
        std::string typed;
        std::string sql;
        std::string table;
    };
    // The last case shows a quoted part holding "; DROP TABLE y" stays one identifier inside
    // quotes, never a second statement.
    const std::vector<Case> cases = {
        {"accounts", R"(SELECT * FROM "accounts")", "accounts"},
        {"  Accounts ;", R"(SELECT * FROM "accounts")", "accounts"},
        {"Sales.Accounts", R"(SELECT * FROM "sales"."accounts")", "accounts"},
        {R"("Sales"."Big ""Deals""")", R"(SELECT * FROM "Sales"."Big ""Deals""")", R"(Big "Deals")"},
        {R"(sales . "x; DROP TABLE y")", R"(SELECT * FROM "sales"."x; DROP TABLE y")", "x; DROP TABLE y"},
    };
    for (const auto &c : cases) {
        const auto query = read_only_source_query(c.typed);
        ASSERT_TRUE(query.ok()) << c.typed << ": " << query.error();
        EXPECT_EQ(query->sql, c.sql) << c.typed;
        EXPECT_EQ(query->table, c.table) << c.typed;
    }
}

// Only part of the message is matched, by substring search, so wording around the reason may
// change but this part must stay.
TEST(SourceQuery, AnythingButOneReadIsRefusedWithTheReason) {
    struct Case {
        std::string typed;
        std::string reason; // part of the message
    };
    // The backslash case is refused because one of its two readings shows a DELETE statement,
    // while 'back\slash' passes under both. Leading keywords are reported in upper case, and
    // "a.b.c" is no table name, so it reads as a query starting with A. WITH parts are checked by
    // their unquoted name, nested WITH and doubled brackets included. The main statement after
    // WITH is checked even in brackets. Every unclosed quote, tag or comment kind has its own
    // message.
    const std::vector<Case> cases = {
        {"", "Type a table name or a SELECT query."},
        {" ; ; ", "Type a table name or a SELECT query."},
        {"SELECT 1; SELECT 2", "Only one statement can run"},
        {"SELECT 1; DELETE FROM t", "Only one statement can run"},
        {"SELECT 1 -- a note\n; DROP TABLE t", "Only one statement can run"},
        {"SELECT 1 /* closed */; DELETE FROM t", "Only one statement can run"},
        {"SELECT 'it''s'; DELETE FROM t", "Only one statement can run"},
        {"SELECT $$ a $$; DELETE FROM t", "Only one statement can run"},
        // Fine where a backslash is plain text; where it escapes the quote, the DELETE would be a statement.
        {"SELECT 'a\\' AS x, 'b; DELETE FROM t; --'", "Only one statement can run"},
        {"DELETE FROM accounts", "This query starts with DELETE."},
        {"/* SELECT */ delete FROM t", "This query starts with DELETE."},
        {"COPY accounts TO PROGRAM 'rm -rf /'", "This query starts with COPY."},
        {"EXPLAIN ANALYZE DELETE FROM t", "This query starts with EXPLAIN."},
        {"VALUES (1)", "This query starts with VALUES."},
        {"a.b.c", "This query starts with A."},
        {"SELECT * INTO copy_of_accounts FROM accounts", "SELECT … INTO writes a new table."},
        {"(SELECT 1 INTO t)", "SELECT … INTO writes a new table."},
        {"SELECT * FROM t FOR UPDATE", "FOR UPDATE and FOR SHARE lock rows."},
        {"SELECT * FROM t FOR NO KEY UPDATE", "FOR UPDATE and FOR SHARE lock rows."},
        {"SELECT * FROM t FOR share", "FOR UPDATE and FOR SHARE lock rows."},
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", "The WITH part d starts with DELETE."},
        {"WITH a AS (SELECT 1), \"B\" AS NOT MATERIALIZED (UPDATE t SET x = 1 RETURNING x) SELECT * FROM a",
         "The WITH part B starts with UPDATE."},
        {"WITH a AS (WITH i AS (INSERT INTO t VALUES (1) RETURNING 1) SELECT * FROM i) SELECT * FROM a",
         "The WITH part i starts with INSERT."},
        {"WITH a AS ((MERGE INTO t USING s ON true WHEN MATCHED THEN DELETE)) SELECT 1",
         "The WITH part a starts with MERGE."},
        {"WITH a AS (SELECT 1) DELETE FROM t", "This query starts with DELETE."},
        {"WITH a AS (SELECT 1) (UPDATE t SET x = 1)", "This query starts with UPDATE."},
        {"WITH x SELECT 1", "The WITH query could not be read"},
        {"WITH x AS (SELECT 1 SELECT 1", "The brackets of the query do not match."},
        {"SELECT 'open", "A quoted text is never closed."},
        {"SELECT E'open\\'", "A quoted text is never closed."},
        {"SELECT \"open", "A \"quoted\" name is never closed."},
        {"SELECT /* open /* nested */ 1", "A /* comment is never closed."},
        {"SELECT $x$ open", "A $x$-quoted text is never closed."},
    };
    for (const auto &c : cases) {
        const auto query = read_only_source_query(c.typed);
        // The streamed message reads query->sql only when the assertion fails, which is when the
        // check accepted the text and sql exists.
        ASSERT_FALSE(query.ok()) << c.typed << " was accepted as " << query->sql;
        EXPECT_NE(query.error().find(c.reason), std::string::npos) << c.typed << ": " << query.error();
    }
}

} // namespace
} // namespace vantlock::api::foundry
