#include "http/user_hierarchy.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace vantlock::api {
namespace {

std::string base64(const std::string &text, int variant = sodium_base64_VARIANT_ORIGINAL) {
    std::string out(sodium_base64_encoded_len(text.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                      variant);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

TEST(UserHierarchyTest, DecodesTheIdsTheFrontEndSends) {
    ASSERT_GE(sodium_init(), 0);
    struct Case {
        std::string header;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {base64(R"({"userIds":[7]})"), {"7"}},
        {base64(R"({"userIds":[7,"u-12",9,7,"u-12"]})"), {"7", "u-12", "9"}},
        {base64(R"({"userIds":[3.0,1e3,2.5,null,true,{},[],""]})"), {"3", "1000"}},
        {base64(R"({"userIds":[18446744073709551615]})"), {"18446744073709551615"}},
        {"  " + base64(R"({"userIds":[1]})") + " ", {"1"}},
        {base64(R"({"userIds":[42]})", sodium_base64_VARIANT_ORIGINAL_NO_PADDING), {"42"}},
        // Malformed in every other way: nothing, so the caller falls back to the signed-in user.
        {"", {}},
        {"not base64 at all!", {}},
        {base64("not json"), {}},
        {base64(R"({"userIds":"7"})"), {}},
        {base64(R"({"users":[7]})"), {}},
        {base64(R"([7])"), {}},
        {base64(R"({"userIds":[7]})", sodium_base64_VARIANT_URLSAFE).replace(0, 0, "-_"), {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode_user_hierarchy(c.header), c.ids) << c.header;
    }
}

TEST(UserHierarchyTest, CapsTheNumberOfIds) {
    ASSERT_GE(sodium_init(), 0);
    std::string list;
    for (int i = 0; i < 20; ++i) {
        list += (i == 0 ? "" : ",") + std::to_string(i);
    }
    const auto ids = decode_user_hierarchy(base64(R"({"userIds":[)" + list + "]}"), 5);
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_TRUE(decode_user_hierarchy(std::string(70 * 1024, 'A')).empty());
}

} // namespace
} // namespace vantlock::api
