// Test helper: checks that the given lines (parts of a log or a report)
// stand in a text in their order, each one found at or after the place of
// the one before. A failure names the missing line and shows the text.
//
//   const char* lines[] = {"Starting the network\n", "ABRUPT server shutdown\n"};
//   ASSERT_TRUE(AppearInOrder(log, lines));
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class Lines>::testing::AssertionResult AppearInOrder(const std::string& text, const Lines& lines) {
    size_t pos = 0;
    for (const char* line : lines) {
        size_t at = text.find(line, pos);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure() << line << "\n--- in ---\n" << text;
        }
        pos = at;
    }
    return ::testing::AssertionSuccess();
}
