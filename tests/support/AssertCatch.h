// Test helper: runs some code and returns the text of the internal
// check it failed ("" when no check failed). The thrown answer is deleted.
//
//   EXPECT_EQ(FailedCheck([&] { list.RemoveHead(); }), "m_pNodeHead != NULL");
#pragma once

#include "PCommand.h"

#include <string>

template <class F> std::string FailedCheckMessage(F&& f) {
    try {
        f();
    } catch (PAnswer* a) {
        std::string text = a->m_errorParam.GetCount() ? (const char*)a->m_errorParam.GetHead() : "";
        delete a;
        return text;
    }
    return "";
}

// The check text alone: "Server Assert failed: <text>, file <unit>, line <n>" -> "<text>".
template <class F> std::string FailedCheck(F&& f) {
    std::string m = FailedCheckMessage(f);
    const std::string head = "Server Assert failed: ";
    if (m.compare(0, head.size(), head) != 0)
        return m;
    size_t end = m.rfind(", file ");
    return m.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
}
