/*
 * Checks how prices written as text turn into the amounts of a budget. ParsePrice reads a price as
 * a long double, BudgetAmounts applies three prices (word, character, line) to the counts, and
 * FormatGeneral writes numbers as text. The decimal separator is an argument of each of these
 * calls.
 */
#include "count/budget.h"

#include <gtest/gtest.h>

#include "app/error.h"

using namespace quillet;

namespace {

// At most 15 significant digits are kept, so the rounding tail of 0.12L * 1234 must vanish and
// give 148,08. The exponent form starts at 1E15 and at 1E-5.
TEST(FormatGeneral, GeneralNumberForm) {
    const struct {
        long double value;
        const char* separator;
        const char* text;
    } cases[] = {
        {0, ".", "0"},
        {50, ",", "50"},
        {148.08L, ",", "148,08"},
        {0.12L * 1234, ",", "148,08"},
        {0.1L * 3, ".", "0.3"},
        {1.5L, ".", "1.5"},
        {0.0001L, ".", "0.0001"},
        {0.00001L, ".", "1E-5"},
        {0.000012345L, ",", "1,2345E-5"},
        {123456789012345.0L, ".", "123456789012345"},
        {1e15L, ".", "1E15"},
        {1.25e20L, ".", "1.25E20"},
        {-2.5L, ".", "-2.5"},
        {1.0L / 3, ".", "0.333333333333333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatGeneral(c.value, c.separator), c.text);
    }
}

TEST(ParsePrice, UsesTheSystemSeparatorAndRemovesSpaces) {
    // The comparison is exact: where long double is wider than double, parsing through a double
    // would fail here.
    EXPECT_EQ(ParsePrice("0,05", ","), 0.05L);
    EXPECT_EQ(ParsePrice(" 1 2,5 ", ","), 12.5L);
    EXPECT_EQ(ParsePrice(",5", ","), 0.5L);
    EXPECT_EQ(ParsePrice("3", "."), 3.0L);
    EXPECT_EQ(ParsePrice("1.5E2", "."), 150.0L);
    // The third value is the text the message quotes: spaces are already removed, so "1 x" is
    // reported as '1x'.
    for (const auto& [text, separator, shown] :
         {std::tuple{"", ".", ""}, std::tuple{"0.5", ",", "0.5"}, std::tuple{"1,2,3", ",", "1,2,3"},
          std::tuple{"abc", ".", "abc"}, std::tuple{"1 x", ".", "1x"}}) {
        SCOPED_TRACE(text);
        try {
            ParsePrice(text, separator);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(shown) + "' is not a valid floating point value");
        }
    }
}

TEST(BudgetAmounts, PricesEachColumn) {
    CountResult r;
    r.textWords = 1000;
    r.metaWords = 20;
    r.charsWithSpaces = 300;
    r.charsWithoutSpaces = 250;
    r.linesWithSpaces = 6;
    r.linesWithoutSpaces = 5;
    // Six word columns come first: 1000 x 0,05 = 50 and the total 1020 x 0,05 = 51. Then 250 x
    // 0,01 = 2,5 and 6 x 2 = 12.
    auto a = BudgetAmounts(r, {"0,05", "0,01", "2"}, ",");
    const std::array<std::string, 10> expected = {"50", "1", "0",   "0",  "0",
                                                  "51", "3", "2,5", "12", "10"};
    EXPECT_EQ(a, expected);
    auto zero = BudgetAmounts(CountResult{}, {"0,0", "0,0", "0,0"}, ",");
    for (const std::string& amount : zero)
        EXPECT_EQ(amount, "0");
}

TEST(BudgetAmounts, StopsAtTheFirstBadPriceKeepingWhatWasComputed) {
    CountResult r;
    r.textWords = 10;
    std::vector<std::string> done;
    try {
        // The exception discards the return value, so finished amounts are only visible through
        // the last argument.
        BudgetAmounts(r, {"1", "", "1"}, ".", &done);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid floating point value");
    }
    EXPECT_EQ(done.size(), 6u);  // the word columns were priced before the character price
    EXPECT_EQ(done[0], "10");
}

}  // namespace
