// The product's version probe: the daemon executable is scanned for the
// version marker that the product's build embeds in it.
#pragma once

// Any other value gives the sentence; the fixed underlying type keeps every int
// value a valid kind.
enum VantorelVersion : int { VV_SENTENCE = 0, VV_FIRSTWORD = 1, VV_DATE = 2 };

// 0 when the marker was found and out holds the formatted version; -1
// otherwise, with out holding the reason. out is always terminated.
int GetVantorelVersion(char* out, int size, VantorelVersion kind, const char* path);
// Result code of an audit result letter and reason.
int GetPassDenyOrWarn(int letter, int reason);
