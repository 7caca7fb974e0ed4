// Binding of the product's scrambler library (the product's home followed by
// "/lib/libcrypt", exporting _scramble, _unscramble and _scr_init).
#pragma once

enum { CYPHER_E_LOAD = 12033, CYPHER_E_NOTLOADED = 12034 };

int cypher_Init(int arg);
// Channel hooks; return the library's status, or CYPHER_E_NOTLOADED.
int cypher_scramble(int key, char* in, int len, char** out, int* outLen);
int cypher_unscramble(int key, char* in, int len, char** out, int* outLen);
int cypher_ShutDown();
