#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

TEST(FormatText, StatusAndScoreForms) {
    char16_t buffer[50];
    format_text(buffer, 50, u"用时:%u", 4294967295u);
    EXPECT_EQ(std::u16string(buffer), u"用时:4294967295");
    format_text(buffer, 50, u"速度:%d", 59);
    EXPECT_EQ(std::u16string(buffer), u"速度:59");
    format_text(buffer, 50, u"%dFPS", 0);
    EXPECT_EQ(std::u16string(buffer), u"0FPS");
    format_text(buffer, 50, u"%f", 429496.7295);
    EXPECT_EQ(std::u16string(buffer), u"429496.729500");
    format_text(buffer, 50, u"100%% %x");
    EXPECT_EQ(std::u16string(buffer), u"100% %x");
}

TEST(FormatText, CutsOffAtTheCapacity) {
    char16_t buffer[6];
    EXPECT_EQ(format_text(buffer, 6, u"用时:%u", 123456u), 5u);
    EXPECT_EQ(std::u16string(buffer), u"用时:12");
}

}  // namespace
