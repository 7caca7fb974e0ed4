// The test scrambler library: loaded by the server as <home>/lib/libcrypt.
#include "testscramble.h"

extern "C" {
__attribute__((visibility("default"))) int _scramble(int key, char* in, int len, char** out, int* outLen) {
    return tscr_scramble(key, in, len, out, outLen);
}
__attribute__((visibility("default"))) int _unscramble(int key, char* in, int len, char** out, int* outLen) {
    return tscr_unscramble(key, in, len, out, outLen);
}
__attribute__((visibility("default"))) int _scr_init(int) {
    return 0;
}
}
