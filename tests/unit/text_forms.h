// The status and score texts as the program shows them, checked in one go.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/text.h"

// Every check reuses one 50-unit buffer and compares the whole string, so each sees only its own
// call. Together they cover the largest unsigned value, the sign of INT_MIN, and %f's six fraction
// digits on fractional, whole, large and negative values.
inline void expect_forms() {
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
    // %% gives one percent sign, while %x with no argument is left as written.
    format_text(buffer, 50, u"100%% %x");
    EXPECT_EQ(std::u16string(buffer), u"100% %x");
}
