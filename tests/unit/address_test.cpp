// The addresses every backend accepts from the program, as a table.
#include <gtest/gtest.h>

#include "address.hpp"

namespace {

struct AddressCase {
    const char* asked;
    const char* loads;  // nullptr: refused
};

constexpr std::string_view origin = "rovarov://localhost/";

class ProgramAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ProgramAddress, IsTheBuiltInPageOrAnAbsoluteAddress) {
    const auto address = shell::program_address(GetParam().asked, origin);
    if (!GetParam().loads) {
        ASSERT_FALSE(address) << *address;
        EXPECT_EQ(address.error().description, "not an absolute URL: " + std::string(GetParam().asked));
    } else {
        ASSERT_TRUE(address) << address.error().description;
        EXPECT_EQ(*address, GetParam().loads);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramAddress,
                         ::testing::Values(AddressCase{"index.html", "rovarov://localhost/index.html"},
                                           AddressCase{"http://127.0.0.1:3000/tv/", "http://127.0.0.1:3000/tv/"},
                                           AddressCase{"HTTPS://example.org/", "HTTPS://example.org/"},
                                           AddressCase{"a+b-c.d://x", "a+b-c.d://x"},
                                           // A scheme begins with a letter and holds no other characters.
                                           AddressCase{"1http://x", nullptr}, AddressCase{"ht_tp://x", nullptr},
                                           AddressCase{"://x", nullptr}));

TEST(NoWindow, NamesTheLabel) { EXPECT_EQ(shell::no_window("main").description, "no window labelled main"); }

}  // namespace
