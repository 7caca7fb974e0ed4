// Internal checks of the server.
//
// A failed check logs "Server Assert failed: <text>, file <unit>, line <n>"
// to the debug log (when one is open) and throws a new PAnswer* carrying
// system error 1208 and that text. It never returns.
#pragma once

[[noreturn]] void AssertFailed(const char* expr, const char* unit, int line);

// PASSERT(unit, cond): checks cond; the text of the check is the expression
// itself, e.g. PASSERT("ImplCommon", nelem != 0).
#define PASSERT(unit, cond) ((cond) ? (void)0 : ::AssertFailed(#cond, (unit), __LINE__))

// PASSERT_TEXT(unit, text, cond): the same with an explicit check text, for
// checks whose text is not the C++ expression (e.g. "FALSE", "pInfo").
#define PASSERT_TEXT(unit, text, cond) ((cond) ? (void)0 : ::AssertFailed((text), (unit), __LINE__))

// PASSERT_FAIL(unit, text): an unconditional failed check.
#define PASSERT_FAIL(unit, text) ::AssertFailed((text), (unit), __LINE__)
