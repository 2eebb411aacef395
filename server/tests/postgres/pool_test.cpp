// The connection pools against the real cluster.
#include "db/pool.hpp"
#include "support/pg_cluster.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

// The fixture shares one cluster and one database for the whole suite, but each test builds its
// own PoolSet, so no pooled connection outlives the test that opened it.
class PoolTest : public ::testing::Test {
protected:
    // The statement runs outside a transaction because PostgreSQL refuses CREATE DATABASE inside
    // one; if t_pool already exists, exec0 throws and the whole suite fails at setup.
    static void SetUpTestSuite() {
        auto connection = TestCluster::shared().connect();
        pqxx::nontransaction statement(*connection);
        statement.exec0("CREATE DATABASE t_pool");
    }

    // Only the port and password come from the cluster; every other field keeps DatabaseSettings'
    // defaults.
    static DatabaseSettings settings() {
        DatabaseSettings settings;
        settings.port = TestCluster::shared().port();
        settings.password = TestCluster::shared().password();
        return settings;
    }

    // Counts sessions in t_pool that carry the application name 'vantlock-api'. The tests read
    // this count as the number of connections the pool has open.
    static long long sessions() {
        auto connection = TestCluster::shared().connect();
        pqxx::nontransaction query(*connection);
        return query
            .exec1(
                "SELECT count(*) FROM pg_stat_activity WHERE datname = 't_pool' AND application_name = 'vantlock-api'")
                [0]
            .as<long long>();
    }

    // Polls up to 100 times, 20 ms apart (about two seconds), then checks once more. A session can
    // take a moment to appear in or leave pg_stat_activity after the client side acts, so tests
    // wait here instead of asserting at once.
    static bool eventually(const std::function<bool()> &done) {
        for (int i = 0; i < 100; ++i) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return done();
    }
};

// The second PoolSet argument is a capacity: the test at the end of the file shows a capacity of 1
// blocking a second lease. Here 4 leaves room for three concurrent leases.
TEST_F(PoolTest, ReusesConnectionsAndClosesTheOnesLeftIdle) {
    PoolSet pools(settings(), 4);
    {
        auto a = pools.lease("t_pool");
        auto b = pools.lease("t_pool");
        auto c = pools.lease("t_pool");
    }
    // The three leases end with the block. They stay open as idle connections, so the count
    // settles at 3, not 0.
    EXPECT_TRUE(eventually([] { return sessions() == 3; }));
    {
        auto again = pools.lease("t_pool");
        pqxx::nontransaction query(*again);
        EXPECT_EQ(query.exec1("SELECT 1")[0].as<int>(), 1);
    }
    EXPECT_EQ(sessions(), 3) << "a returned connection is used again, not a new one opened";
    // An hour-long idle limit closes none of the connections just used; a zero limit then closes
    // all three.
    pools.close_idle(1h);
    EXPECT_EQ(sessions(), 3);
    pools.close_idle(0s);
    EXPECT_TRUE(eventually([] { return sessions() == 0; }));
    // Closing idle connections does not shut the pool: a later lease still opens a working
    // connection.
    auto after = pools.lease("t_pool");
    EXPECT_TRUE(after->is_open());
}

TEST_F(PoolTest, ABrokenConnectionIsDroppedAndReplaced) {
    PoolSet pools(settings(), 2);
    {
        auto lease = pools.lease("t_pool");
        // The backend pid names the exact server process behind this lease, so the admin session
        // can terminate that one and no other.
        const auto pid = lease->backendpid();
        auto admin = TestCluster::shared().connect();
        pqxx::nontransaction(*admin).exec_params("SELECT pg_terminate_backend($1)", pid);
        // Leaving this block returns the broken lease to the pool; the test then expects the next
        // lease to run a query anyway.
        EXPECT_THROW(pqxx::nontransaction(*lease).exec("SELECT 1"), pqxx::broken_connection);
    }
    auto fresh = pools.lease("t_pool");
    pqxx::nontransaction query(*fresh);
    EXPECT_EQ(query.exec1("SELECT 2")[0].as<int>(), 2);
}

TEST_F(PoolTest, AFullPoolMakesTheNextCallerWaitThenGiveUp) {
    PoolSet pools(settings(), 1);
    auto held = pools.lease("t_pool");
    // The only slot is held, so waiting 100 ms for a second lease ends in DatabaseBusy.
    EXPECT_THROW(pools.lease("t_pool", 100ms), DatabaseBusy);
    // The held lease moves into the thread, which drops it after 100 ms; the 5 s wait below
    // therefore succeeds once the slot frees.
    std::thread release([lease = std::move(held)]() mutable {
        std::this_thread::sleep_for(100ms);
        // Moving the capture into a local ends the lease at the close of the lambda body, not
        // whenever the thread disposes of its callable.
        auto gone = std::move(lease);
    });
    EXPECT_NO_THROW(pools.lease("t_pool", 5s));
    release.join();
}

} // namespace
} // namespace vantlock::api::testing
