#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <string>

#include "comma_locale.h"
#include "text_forms.h"

namespace {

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
