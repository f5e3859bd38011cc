// The logon cipher: DES (FIPS 46-3), two-key triple DES in EDE form, the
// string-to-key procedure that turns a server's challenge into a DES key,
// and encryption to lowercase hexadecimal with ANSI X.923 padding (and its
// inverse, for the server side).
//
// Key schedules belong to the caller, so that the client library, the
// start tool and the server each keep their own and nothing here is shared
// state.  The cipher only obscures a password on the wire: with the default
// key and the challenge a listener can derive the key, so it is no
// protection against one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A DES key schedule: 16 round keys of 48 bits, each as two 24-bit words,
// in the order the rounds use them.
struct DesSchedule {
  uint32_t words[32];
};

// The three schedules of the two-key procedures.
struct DesTwoKeys {
  DesSchedule first, second, third;
};

enum : int { DES_ENCRYPT = 0, DES_DECRYPT = 1 };

// The schedule of an 8-byte key (parity bits ignored), in encryption (0) or
// decryption (1) order.
void des_key_schedule(DesSchedule *ks, const unsigned char key[8], int mode);

// 8 bytes as two big-endian 32-bit words, and back.
void des_unpack_block(const unsigned char in[8], uint32_t words[2]);
void des_pack_block(const uint32_t words[2], unsigned char out[8]);

// The DES function on one block (initial permutation, 16 rounds, final
// permutation) with the schedule's round keys.
void des_rounds(uint32_t words[2], const DesSchedule *ks);

// One block with one schedule: encryption or decryption by its order.
void des_crypt_block(const DesSchedule *ks, const unsigned char in[8], unsigned char out[8]);

// The second schedule from key bytes 8..15 in the order opposite to `mode`,
// the first and third from bytes 0..7 in `mode`'s order.
void des_set_two_keys(DesTwoKeys *keys, const unsigned char key16[16], int mode);

// The first, second and third schedules in turn: with mode 0 this is
// encrypt under bytes 0..7, decrypt under 8..15, encrypt under 0..7.
void des_ede_block(const DesTwoKeys *keys, const unsigned char in[8], unsigned char out[8]);

// String to key: the key starts as bytes 0..7 of `default_key`; then, once
// and again while characters remain, up to 8 characters are XORed (their
// low 7 bits) into key bytes 0, 1, ... and the key is replaced by its
// two-key EDE encryption under `default_key`.  An empty text runs one round.
void des_string_to_key(const unsigned char default_key[16], const char *text, size_t length,
                       unsigned char key[8]);

// Single DES of `data` under `key` as lowercase hex: every whole block, then
// always one final block of the r = n mod 8 remaining bytes, zero bytes and
// the byte 8 - r (ANSI X.923).  The text has (n / 8 + 1) * 16 digits.
std::string des_encrypt_hex(const unsigned char key[8], const void *data, size_t n);

// The inverse: `hex` must be 16 * k lowercase hex digits (k >= 1) whose last
// block ends in valid X.923 padding (a count of 1..8 with zero bytes before
// it).  Returns 0 with the plain bytes in *plain, or -1 (*plain cleared).
int des_decrypt_hex(const unsigned char key[8], const char *hex, size_t length, std::string *plain);

// The default key of the string-to-key procedure as built (the build
// setting ZAND_CHALLENGE_KEY); client, tools and server carry the same one.
void cipher_build_key(unsigned char key[16]);

// A key written as 32 hexadecimal digits, upper or lower case, with blanks
// allowed between digit pairs ("0123456789ABCDEF FEDCBA9876543210").
// Returns 0, or -1 for any other text (key unchanged).
int cipher_parse_key(const char *text, unsigned char key[16]);

// Overwrites n bytes in a way the compiler keeps (for keys and passwords).
void cipher_wipe(void *p, size_t n);
