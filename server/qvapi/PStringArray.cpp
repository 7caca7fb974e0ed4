// PStringArray: compact sortable array of texts in one buffer.
#include "PStringArray.h"

#include "AssertFailed.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Texts are appended to one growing buffer, and a parallel table records where each begins.
// AddTail enlarges whichever of the two is full by doubling it, then copies the text with its NUL;
// GetAt turns an offset back into a pointer, and Sort reorders only the table.
#define UNIT "PStringArray"

PStringArray::PStringArray()
    : count(0), capacity(128), items(nullptr), textBuf(nullptr), textSize(1024), textUsed(0) {
    items = static_cast<int*>(std::calloc(static_cast<size_t>(capacity), sizeof(int)));
    textBuf = static_cast<char*>(std::calloc(static_cast<size_t>(textSize), 1));
    PASSERT(UNIT, items != NULL && textBuf != NULL);
}

PStringArray::~PStringArray() {
    std::free(items);
    std::free(textBuf);
}

void PStringArray::AddTail(const char* s) {
    if (!s)
        s = "";
    if (count >= capacity) {
        PASSERT(UNIT, capacity <= (1 << 29));
        int* n = static_cast<int*>(std::realloc(items, sizeof(int) * static_cast<size_t>(capacity) * 2));
        PASSERT(UNIT, n != NULL);
        std::memset(n + capacity, 0, sizeof(int) * static_cast<size_t>(capacity));
        items = n;
        capacity *= 2;
    }
    size_t len = std::strlen(s);
    // Capping the total at 2^30 bytes keeps the doubling below within int: from 1024 it reaches
    // 2^30 at most.
    PASSERT(UNIT, len < (1u << 30) && static_cast<size_t>(textUsed) + len + 1 <= (1u << 30));
    int n = static_cast<int>(len);
    int newSize = textSize;
    while (textUsed + n + 1 > newSize)
        newSize *= 2;
    if (newSize != textSize) {
        // Entries are kept as offsets, so moving the buffer invalidates nothing.
        char* b = static_cast<char*>(std::realloc(textBuf, static_cast<size_t>(newSize)));
        PASSERT(UNIT, b != NULL);
        textBuf = b;
        textSize = newSize;
    }
    std::memcpy(textBuf + textUsed, s, len + 1);
    items[count++] = textUsed;
    textUsed += n + 1;
}

// The pointer holds only until an AddTail that has to move the text buffer.
const char* PStringArray::GetAt(int i) const {
    PASSERT(UNIT, i >= 0 && i < count);
    return textBuf + items[i];
}

// Each argument points to a char pointer, as qsort passes elements of a char* array; it does not
// fit the offset table.
int PStringArray::pstrcmp(const void* a, const void* b) {
    return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

void PStringArray::Sort() {
    // Only the offsets move; equal texts keep no particular order.
    const char* base = textBuf;
    std::sort(items, items + count, [base](int x, int y) { return std::strcmp(base + x, base + y) < 0; });
}
