/*
 * Runs the shared text checks without setting any locale first.
 */
#include <gtest/gtest.h>

#include "text_forms.h"

namespace {

TEST(FormatText, StatusAndScoreForms) {
    expect_forms();
}

}  // namespace
