// PStringArray: compact array of texts kept back to back in one buffer,
// sortable by byte order. Entries are never removed. The table keeps offsets
// into the text buffer, so entries stay valid when the buffer moves.
#pragma once

class PStringArray {
public:
    PStringArray();
    ~PStringArray();
    PStringArray(const PStringArray&) = delete;
    PStringArray& operator=(const PStringArray&) = delete;

    void AddTail(const char* s);
    void Sort();
    int GetCount() const { return count; }
    const char* GetAt(int i) const;
    const char* operator[](int i) const { return GetAt(i); }

    int GetCapacity() const { return capacity; }
    int GetTextSize() const { return textSize; }
    int GetTextUsed() const { return textUsed; }

    static int pstrcmp(const void* a, const void* b);

private:
    int count;
    int capacity;
    int* items; // offsets of the entries' texts in textBuf
    char* textBuf;
    int textSize;
    int textUsed;
};
