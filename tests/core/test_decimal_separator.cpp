/*
 * Checks which decimal separator is reported for a named locale and for the locale set in the
 * environment. The environment cases build a LocaleEnvironment on the stack, call
 * SystemDecimalSeparator while it lives, and let its destructor put the variables back. They
 * change process-wide state, so such tests must not overlap in one process.
 */
#include "app/decimal_separator.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

namespace quillet {
namespace {

TEST(DecimalSeparatorOf, PointForTheStandardAndUnknownLocales) {
    for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_YY.NOPE", ""}) {
        SCOPED_TRACE(name);
        // "" names the environment's locale; the test runs it with LC_ALL=C below.
        if (*name == '\0')
            continue;
        EXPECT_EQ(DecimalSeparatorOf(name), ".");
    }
}

// Sets or clears the three locale variables for one test and puts them back afterwards.
class LocaleEnvironment {
  public:
    LocaleEnvironment(const char* all, const char* numeric, const char* lang) {
        for (int k = 0; k < 3; ++k) {
            const char* old = std::getenv(kNames[k]);
            // An unset variable and an empty one both save as ""; this flag tells them apart when
            // they are restored.
            had_[k] = old != nullptr;
            // The text is copied because a later setenv may invalidate the pointer getenv
            // returned.
            saved_[k] = old != nullptr ? old : "";
        }
        Set(0, all);
        Set(1, numeric);
        Set(2, lang);
    }
    ~LocaleEnvironment() {
        for (int k = 0; k < 3; ++k)
            Set(k, had_[k] ? saved_[k].c_str() : nullptr);
    }

  private:
    static void Set(int k, const char* value) {
        if (value != nullptr) {
            setenv(kNames[k], value, 1);
        } else {
            unsetenv(kNames[k]);
        }
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    bool had_[3]{};
    std::string saved_[3];
};

TEST(SystemDecimalSeparator, FollowsTheEnvironment) {
    struct Case {
        const char* all;
        const char* numeric;
        const char* lang;
    };
    const Case cases[] = {
        {"C", nullptr, nullptr},
        {nullptr, "C", nullptr},
        {nullptr, nullptr, "C.UTF-8"},
        {nullptr, "xx_YY.NOPE", nullptr},
        {"", "", ""},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        LocaleEnvironment env(c.all, c.numeric, c.lang);
        EXPECT_EQ(SystemDecimalSeparator(), ".");
    }
}

// The one test that needs a locale with a decimal comma; it runs where de_DE.UTF-8 is installed.
TEST(SystemDecimalSeparator, GermanLocaleGivesACommaUnlessLcAllOverrides) {
    // Only a probe: the handle shows that the locale exists and is freed before the checks.
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    freelocale(german);
    EXPECT_EQ(DecimalSeparatorOf("de_DE.UTF-8"), ",");
    {
        // LC_ALL outranks LC_NUMERIC, so the point wins.
        LocaleEnvironment env("C", "de_DE.UTF-8", nullptr);
        EXPECT_EQ(SystemDecimalSeparator(), ".");
    }
    {
        // With LC_ALL cleared, LC_NUMERIC outranks LANG and the comma comes through.
        LocaleEnvironment env(nullptr, "de_DE.UTF-8", "C");
        EXPECT_EQ(SystemDecimalSeparator(), ",");
    }
}

TEST(SystemDecimalSeparator, LeavesTheProgramLocaleAlone) {
    // A null second argument only queries the locale; the copy is needed because later setlocale
    // calls may overwrite the returned text.
    std::string before = setlocale(LC_ALL, nullptr);
    LocaleEnvironment env(nullptr, "C.UTF-8", nullptr);
    SystemDecimalSeparator();
    DecimalSeparatorOf("C.UTF-8");
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);
}

}  // namespace
}  // namespace quillet
