// The 3-byte constant that both sides hash into the key-encryption key of
// the key exchange: setting [tamb] KekConstant of the product's ini file,
// six hexadecimal digits, 000000 when the setting is absent.
#pragma once

// Fills kek with the setting's value. Returns 1 when the setting was read,
// 0 when it is absent (kek = 00 00 00) and -1 when it is present but not six
// hexadecimal digits (kek = 00 00 00 as well).
int tambKekConstant(unsigned char kek[3]);

// Parses six hexadecimal digits (surrounding blanks allowed) into 3 bytes;
// 1 on success, 0 otherwise (kek untouched).
int tambParseKekConstant(const char* text, unsigned char kek[3]);
