// The product's message file: the texts of its error and information
// messages, found through the ini file ([message] filename).
//
// A product error code names its module (the section) in bits 8-14 and the
// message in its low byte; msgmgr_GetMessage(1285, ...) looks up section
// 0x500, message 5. Every lookup opens, searches and closes the file, which is
// only ever opened for reading; nothing is cached but the file's name. The
// caller always gets a usable text: the message, or a fallback that names the
// code (the return value tells which):
//
//     char text[2048];
//     if (msgmgr_GetMessage(1285, sizeof text, text) != 0) { /* fallback text */ }
//
// File format (32-bit words in the host's byte order): the word at offset 68
// is S, the offset of the section table {N, N × {section, offset}}; each
// section's table is {M, M × {message, offset}}; both sorted ascending as
// signed numbers; each text is NUL-terminated. Counts are checked against the
// file's size before anything is read for them.
#pragma once

enum {
    MSGMGR_E_OPEN = 1025,     // the message file did not open
    MSGMGR_E_NOTFOUND = 1026, // no such section or message (or a table that cannot be read)
    MSGMGR_E_SEEK = 1027,     // a seek failed
    MSGMGR_E_READ = 1028,     // a short read of the header, a count or a text
    MSGMGR_E_TOOLONG = 1029,  // the text does not fit the caller's buffer
};

struct MSGMGR_FILE {
    int fd;
    int sectionTable; // offset of the section table
    int sections;     // N
    long long fileSize;
};

int msgmgr_GetMessage(int code, int size, char* buf);
int msgmgr_GetText(int section, int message, int size, char* buf);
const char* msgmgr_GetMessageFileName();
// Stores up to 1023 characters; -1 when the path is longer than 1022.
int msgmgr_SetMessageFileName(const char* path);

// On failure the file may still be open: msgmgr_Close it in every case.
int msgmgr_Open(const char* path, MSGMGR_FILE* f);
int msgmgr_GetMsg(MSGMGR_FILE* f, int section, int message, int size, char* buf);
void msgmgr_Close(MSGMGR_FILE* f);

// Binary search over count entries of entrySize bytes read at the current
// file position; 0 with the entry copied into result, else MSGMGR_E_NOTFOUND.
int _msgmgr_FileBsearch(int fd, const void* key, int count, int entrySize, void* result,
                        int (*cmp)(const void*, const void*), long long limit);
int _msgmgr_ReadString(int fd, int size, char* buf);
int _msgmgr_cmpfSections(const void* a, const void* b);
int _msgmgr_cmpfMessg(const void* a, const void* b);
