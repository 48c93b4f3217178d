#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <clocale>
#include <string>

#include "comma_locale.h"
#include "platform/text.h"

namespace {

// The status and score texts as the program shows them.
void expect_forms() {
    char16_t buffer[50];
    format_text(buffer, 50, u"用时:%u", 4294967295u);
    EXPECT_EQ(std::u16string(buffer), u"用时:4294967295");
    format_text(buffer, 50, u"速度:%d", 59);
    EXPECT_EQ(std::u16string(buffer), u"速度:59");
    format_text(buffer, 50, u"%dFPS", 0);
    EXPECT_EQ(std::u16string(buffer), u"0FPS");
    format_text(buffer, 50, u"%d", INT_MIN);
    EXPECT_EQ(std::u16string(buffer), u"-2147483648");
    format_text(buffer, 50, u"%f", 429496.7295);
    EXPECT_EQ(std::u16string(buffer), u"429496.729500");
    format_text(buffer, 50, u"%f", 8637.0);
    EXPECT_EQ(std::u16string(buffer), u"8637.000000");
    format_text(buffer, 50, u"%f", 1234567.125);
    EXPECT_EQ(std::u16string(buffer), u"1234567.125000");
    format_text(buffer, 50, u"%f", -0.25);
    EXPECT_EQ(std::u16string(buffer), u"-0.250000");
    format_text(buffer, 50, u"100%% %x");
    EXPECT_EQ(std::u16string(buffer), u"100% %x");
}

TEST(FormatText, StatusAndScoreForms) {
    expect_forms();
}

// The process's locale set to one, and back to "C" with the old LOCPATH after.
class LocaleInUse {
  public:
    explicit LocaleInUse(const CommaLocale& locale) {
        if (const char* old = std::getenv("LOCPATH")) {
            old_locpath_ = old;
            had_locpath_ = true;
        }
        setenv("LOCPATH", locale.path().c_str(), 1);
        set_ = std::setlocale(LC_ALL, CommaLocale::name) != nullptr;
    }
    ~LocaleInUse() {
        std::setlocale(LC_ALL, "C");
        if (had_locpath_) {
            setenv("LOCPATH", old_locpath_.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    LocaleInUse(const LocaleInUse&) = delete;
    LocaleInUse& operator=(const LocaleInUse&) = delete;
    bool set() const { return set_; }

  private:
    std::string old_locpath_;
    bool had_locpath_ = false;
    bool set_ = false;
};

// The toolkit and the entry point set the user's locale: a decimal comma or
// digit grouping must still never reach the texts.
TEST(FormatText, SameFormsUnderADecimalCommaLocale) {
    const CommaLocale comma;
    if (!comma.made()) {
        GTEST_SKIP() << "no decimal-comma locale to test under: " << comma.failure();
    }
    const LocaleInUse in_use(comma);
    ASSERT_TRUE(in_use.set()) << CommaLocale::name << " was made but cannot be set";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ASSERT_STREQ(std::localeconv()->thousands_sep, ".");
    expect_forms();
}

TEST(FormatText, CutsOffAtTheCapacity) {
    char16_t buffer[6];
    EXPECT_EQ(format_text(buffer, 6, u"用时:%u", 123456u), 5u);
    EXPECT_EQ(std::u16string(buffer), u"用时:12");
}

}  // namespace
