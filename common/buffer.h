// Message buffer of the database wire protocol, used by the client library
// and the server alike.
//
// A Buffer has a send side, which grows as values are appended, and a
// receive side, which holds exactly one received message body and is read
// front to back.  Every value is converted between this machine's byte order
// and the peer's (`remote_order`), text between the local and the remote
// character set, and each side latches its first failure so that a caller
// can append or read a whole message and test once at the end.
//
// Wire format:
// - every message is a 4-byte big-endian length (the body only), then the
//   body, whose values are all in the byte order named by `remote_order`;
// - an alignment to n bytes is measured from the first body byte and always
//   inserts 1..n bytes: a position already a multiple of n moves a full n;
// - a counted string is a 16-bit length that includes the NUL, the text and
//   the NUL; raw text has no length and no NUL; an object is a 32-bit length
//   and that many bytes as they are;
// - doubles are reversed whole (all 8 bytes) when the orders differ; floats
//   travel as the bits of a 32-bit integer.
// Nothing is aligned implicitly: callers align with Buffer_Align and
// Buffer_RecvAlign.
//
// Received strings and objects are pointers into the receive block, valid
// until the next receive (or, when the send and receive areas are one block,
// until the next request is built).
//
// Misuse by the calling code (a null target, reading without a receive
// block, an alignment of 0) stops the process as an internal check.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte-order marks: 1234 little-endian, 4321 big-endian.
enum : int32_t { BUFFER_LITTLE_ENDIAN = 1234, BUFFER_BIG_ENDIAN = 4321 };

// The mark of this machine.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr int32_t BUFFER_HOST_ORDER = BUFFER_BIG_ENDIAN;
#else
inline constexpr int32_t BUFFER_HOST_ORDER = BUFFER_LITTLE_ENDIAN;
#endif

struct Buffer {
  unsigned char *send_area = nullptr;  // caller-supplied area for the send side
  uint32_t send_area_size = 0;
  bool send_fixed = false;             // the send side may not grow beyond send_area
  unsigned char *recv_area = nullptr;  // caller-supplied area for the receive side
  uint32_t recv_area_size = 0;
  bool recv_fixed = false;             // the receive side may use only recv_area
  int32_t local_charset = -1;          // character-set id of the local text
  int32_t local_order = BUFFER_HOST_ORDER;
  int32_t remote_charset = -1;         // character-set id of the peer's text
  int32_t remote_order = BUFFER_LITTLE_ENDIAN;
  int32_t send_alloc_failed = 0;       // 0, or -1 after a failed growth or conversion
  int32_t recv_decode_failed = 0;      // 0, or -1 after an overrun or a failed conversion
  unsigned char *send_buf = nullptr;   // length word, then the body
  uint32_t send_len = 0;               // body length (length word not counted)
  uint32_t send_words = 0;             // capacity of send_buf in 4-byte words
  unsigned char *recv_buf = nullptr;   // the received body
  uint32_t recv_len = 0;
  uint32_t recv_pos = 0;
  const char *context = nullptr;       // the call being served, for failure reports
};

// Set-up.  Buffer_New returns none when memory runs out.
Buffer *Buffer_New();
void Buffer_Release(Buffer *buf);  // frees the blocks that are not caller areas, then buf
void Buffer_SetSendArea(Buffer *buf, void *area, uint32_t size, bool fixed);
void Buffer_SetRecvArea(Buffer *buf, void *area, uint32_t size, bool fixed);
void Buffer_SetLocalCharset(Buffer *buf, int32_t id);
void Buffer_SetRemoteCharset(Buffer *buf, int32_t id);
void Buffer_SetLocalOrder(Buffer *buf, int32_t order);
void Buffer_SetRemoteOrder(Buffer *buf, int32_t order);
void Buffer_SetContext(Buffer *buf, const char *context);
int32_t Buffer_SendFailed(const Buffer *buf);
int32_t Buffer_RecvFailed(const Buffer *buf);

// Send side.
void Buffer_Reset(Buffer *buf);
// Room for n more body bytes (not yet counted in send_len), or none.
unsigned char *Buffer_Grow(Buffer *buf, uint32_t n);
// Buffer_Grow, then count the n bytes; returns them, or none.
unsigned char *Buffer_Reserve(Buffer *buf, uint32_t n);
int Buffer_Align(Buffer *buf, uint32_t n);
void Buffer_SetLength(Buffer *buf);          // the length word, big-endian
uint32_t Buffer_SendSize(const Buffer *buf);  // send_len + 4
const unsigned char *Buffer_SendData(const Buffer *buf);

// Each returns 0, or -1 when the send side has (now or before) failed.
int Buffer_Put_int8(Buffer *buf, const int8_t *val);
int Buffer_Put_int16(Buffer *buf, const int16_t *val);
int Buffer_Put_int32(Buffer *buf, const int32_t *val);
int Buffer_Put_double(Buffer *buf, const double *val);
int Buffer_Put_char(Buffer *buf, int8_t val);
int Buffer_Put_short(Buffer *buf, int16_t val);
int Buffer_Put_long(Buffer *buf, int32_t val);
// A counted string.  A text of more than 65534 bytes cannot be counted in
// 16 bits: it latches the send failure.
int Buffer_Put_str(Buffer *buf, const char *val);
// n bytes of raw text, converted to the remote character set.
int Buffer_Put_nzstr(Buffer *buf, const char *val, uint32_t n);
// A 32-bit length n, then room for n bytes which the caller fills (none on
// failure; a valid pointer to no bytes when n is 0).
unsigned char *Buffer_Put_obj(Buffer *buf, uint32_t n);

// Receive side.
void Buffer_RecvReset(Buffer *buf);
// A block for a body of n bytes, into which the caller receives them; none
// when memory runs out or a fixed area is too small.
unsigned char *Buffer_RecvPrepare(Buffer *buf, uint32_t n);
int Buffer_RecvAlign(Buffer *buf, uint32_t n);
// A pointer to the next n bytes (n > 0), or -1 past the end (latched).
int Buffer_Take(Buffer *buf, const unsigned char **ptr, uint32_t n);
uint32_t Buffer_RecvLeft(const Buffer *buf);  // body bytes not yet read

// Each returns 0, or -1 (the target then holds 0 or the empty text; once the
// receive side has failed every read returns -1 and leaves its target).
int Buffer_Get_int8(Buffer *buf, int8_t *val);
int Buffer_Get_int16(Buffer *buf, int16_t *val);
int Buffer_Get_int32(Buffer *buf, int32_t *val);
int Buffer_Get_float(Buffer *buf, float *val);
int Buffer_Get_double(Buffer *buf, double *val);
// By value: 0 on failure (see Buffer_RecvFailed).
int8_t Buffer_Get_char(Buffer *buf);
int16_t Buffer_Get_short(Buffer *buf);
int32_t Buffer_Get_long(Buffer *buf);
// The 16-bit length of a counted string.
int Buffer_Get_strlen(Buffer *buf, uint16_t *len);
// A counted string: its length must be at least 1 and its last byte the
// NUL, else the receive side fails.  *val points at the text in place,
// converted to the local character set.
int Buffer_Get_string(Buffer *buf, const char **val);
// n bytes of text in place, converted to the local character set (no NUL
// is added: the caller knows the length).
int Buffer_Get_str(Buffer *buf, const char **val, uint32_t n);
int Buffer_Get_nzstr(Buffer *buf, const char **val, uint32_t n);
// An object: its 32-bit size, then the bytes in place (none and 0 on failure).
int Buffer_Get_obj(Buffer *buf, const unsigned char **val, uint32_t *n);

// In-place conversion between this machine's order and the remote one
// (nothing when they are equal), for callers converting whole tables.
void Buffer_Swap_int16(const Buffer *buf, int16_t *val);
void Buffer_Swap_int32(const Buffer *buf, int32_t *val);
void Buffer_Swap_double(const Buffer *buf, double *val);
int16_t Buffer_Swap_short(const Buffer *buf, int16_t val);
int32_t Buffer_Swap_long(const Buffer *buf, int32_t val);

// n bytes in place, local to remote and remote to local.  A failure is
// traced and returned (-1) but latches nothing.
int Buffer_MapLocalCharset(Buffer *buf, char *text, uint32_t n);
int Buffer_MapRemoteCharset(Buffer *buf, char *text, uint32_t n);
