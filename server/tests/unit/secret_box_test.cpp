// The secret box: sealed values reveal nothing, open only under the key of their own data folder and only
// unaltered; the key is made once, in a file only this user can read.
#include "common/secret_box.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>

namespace vantlock::api {
namespace {

namespace fs = std::filesystem;

TEST(SecretBox, SealsUnderAKeyOnlyThisUserCanRead) {
    testing::TempDir data("vantlock-secret-box");
    const std::string secret = "Reader-secret-42";
    std::string first_seal;
    {
        auto box = SecretBox::in_data_dir(data.path());
        ASSERT_TRUE(box.ok()) << box.error();
        first_seal = box->seal(secret);
        const auto second_seal = box->seal(secret);
        EXPECT_NE(first_seal, second_seal); // a fresh nonce each time
        EXPECT_EQ(first_seal.find(secret), std::string::npos);
        EXPECT_EQ(box->open(first_seal), secret);
        EXPECT_EQ(box->open(box->seal("")), "");

        auto altered = first_seal;
        altered.back() = static_cast<char>(altered.back() ^ 1);
        EXPECT_FALSE(box->open(altered).has_value());
        EXPECT_FALSE(box->open(first_seal.substr(0, 20)).has_value());
    }

    const auto key = secret_box_key_file_in(data.path());
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::file_size(key), SecretBox::kKeyBytes);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(key.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same folder's key again opens what was sealed before; another folder's does not.
    auto again = SecretBox::in_data_dir(data.path());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->open(first_seal), secret);
    testing::TempDir other("vantlock-secret-box");
    auto stranger = SecretBox::in_data_dir(other.path());
    ASSERT_TRUE(stranger.ok()) << stranger.error();
    EXPECT_FALSE(stranger->open(first_seal).has_value());

    // A key file that is not a key is an error, not a weak key.
    fs::resize_file(key, 16);
    EXPECT_FALSE(SecretBox::in_data_dir(data.path()).ok());
}

} // namespace
} // namespace vantlock::api
