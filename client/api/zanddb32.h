/* The C interface of the database client library libzanddb32.so.
 *
 * A program opens databases on database servers (zanddbd) and reads and
 * writes their records.  Every call that takes a status array fills it:
 *
 *   word 0  the condition: 0 success, below 0 an error, above 0 an
 *           exceptional condition (11 end of file, 15 end of chain, 17 no
 *           record, ...);
 *   word 1  a length (for condition 50 the buffer size needed);
 *   word 5  the call's intrinsic number (401 DBOPEN ... 423 DBCOMMIT);
 *   word 8  the mode given to the call;
 *   word 9  a sub-code (after -700, -800 .. -900), or the database id of
 *           the server after an open;
 *   other words as each call describes.
 *
 * A condition found by the library itself is stored in word 0 and the call
 * returns -1; a call answered by the server returns the server's condition.
 * A transport failure leaves -700 in word 0 and a sub-code in word 9.
 * tdb_error turns any status array into one line of text.
 *
 * Set, item and index-item arguments point either to a 32-bit number (sets
 * and items from 1; index items after the items) or to a name of up to 16
 * characters ended by NUL, a blank or ";", compared without regard to case.
 * Because a number is tried first, a name argument must have at least 4
 * readable bytes (pad short names with NULs or blanks).
 *
 * Base names: "host:service/NAME", "host/NAME" (service "zanddb"),
 * "/NAME" or "NAME" (the local machine); the host part is under 80 bytes.
 *
 * Settings (the ini-form settings files of the installation):
 *   [Database] ChallengeKey    the 32 hex digits of the logon's default key
 *   [Database] ConnectTimeout  milliseconds to connect (default: none)
 *   [Database] ReceiveTimeout  milliseconds to wait for a reply (default: none)
 *   [Services] zanddb          the port of the service "zanddb" (else the
 *                              system's services file, else 7373)
 *
 * All state is process-wide and unguarded: one thread at a time may call
 * the library.
 */
#ifndef ZANDDB32_H
#define ZANDDB32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Open modes. */
#define TDB_MODE_SHARED_UPDATE 1
#define TDB_MODE_EXCLUSIVE 3
#define TDB_MODE_SHARED_READ 8
#define TDB_MODE_READ_ALONE 9 /* read while no one updates */
#define TDB_MODE_MAINTENANCE 13

/* tdb_ctl commands and character sets. */
#define TDBCTL_DCSETID 1 /* the client's text is ISO 8859-1 */
#define TDBCTL_SCSETID 2 /* the client's text is in the character set given */
#define TDBCTL_GCSETID 3 /* returns the client's character set */
#define CP_TAVEK8 0
#define CP_ISO88591 1

/* The status array has 10 words. */
#define TDB_STATUS_WORDS 10

/* Answers that tdb_info, tdb_get and tdb_error write into a buffer without
 * a size are bounded: */
#define TDB_INFO_MAX (4 * 1024 + 4) /* the longest DBINFO answer (a list of 1024 items) */
#define TDB_RECORD_MAX 32767        /* the longest record */
#define TDB_ERROR_MAX 256           /* tdb_error's text with its NUL */

int32_t tdb_init(int32_t a, int32_t b, int32_t c, int32_t d);
int32_t tdb_exit(void);

/* Returns the database id (1 and up), or the condition. */
int32_t tdb_open(const char *base, const char *password, int32_t mode, int32_t *status);
/* Modes 1 (close), 3 (reset the positions of one set), 4 (of all sets). */
int32_t tdb_close(int32_t dbid, const void *set, int32_t mode, int32_t *status);

/* DBINFO: the answer of the mode into buffer; tdbn_info writes at most size
 * bytes (0: no limit) and gives 50 with word 1 = the length needed. */
int32_t tdb_info(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, void *buffer);
int32_t tdbn_info(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, void *buffer,
                  int32_t size);

/* Records travel whole: every item of the set in record order, every
 * element back to back, numbers in this machine's byte order.  The list
 * argument is passed to the server unchanged. */
int32_t tdb_find(int32_t dbid, const void *set, int32_t mode, int32_t *status, const void *item,
                 const void *argument);
int32_t tdb_get(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                void *buffer, const void *argument);
int32_t tdbn_get(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                 void *buffer, int32_t size, const void *argument);
int32_t tdb_update(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                   const void *buffer);
int32_t tdbn_update(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                    const void *buffer, int32_t size);
int32_t tdb_put(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                const void *buffer);
int32_t tdbn_put(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                 const void *buffer, int32_t size);
int32_t tdb_delete(int32_t dbid, const void *set, int32_t mode, int32_t *status);

/* Locks and transactions. */
int32_t tdb_lock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status);
int32_t tdb_unlock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status);
int32_t tdb_begin(const char *comment, int32_t mode, int32_t *status);
int32_t tdb_rollback(int32_t tid, int32_t mode, int32_t *status);
int32_t tdb_commit(int32_t mode, int32_t *status);

/* Stores the user and password for the next server connection made. */
int32_t tdb_logon(const char *user, const char *password);
int32_t tdb_ctl(int32_t command, int32_t argument);
/* 1 when capability bit 2^(n-1) of the database's server is set, else 0;
 * -1 for an unknown database or an n outside 1..7. */
int32_t tdb_capabilities(int32_t dbid, int32_t n);

/* The text of a status array (at most TDB_ERROR_MAX bytes with the NUL);
 * tdbn_error writes at most size - 1 characters and a NUL. */
int32_t tdb_error(const int32_t *status, char *text, int32_t *length);
int32_t tdbn_error(const int32_t *status, char *text, int32_t size, int32_t *length);

/* Second names of the same entries (rtdb_init calls tdb_init(a, 0, 0, 0)). */
int32_t rtdb_init(int32_t a);
int32_t rtdb_exit(void);
int32_t rtdb_open(const char *base, const char *password, int32_t mode, int32_t *status);
int32_t rtdb_close(int32_t dbid, const void *set, int32_t mode, int32_t *status);
int32_t rtdb_info(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status, void *buffer);
int32_t rtdb_lock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status);
int32_t rtdb_unlock(int32_t dbid, const void *qualifier, int32_t mode, int32_t *status);
int32_t rtdb_find(int32_t dbid, const void *set, int32_t mode, int32_t *status, const void *item,
                  const void *argument);
int32_t rtdb_get(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                 void *buffer, const void *argument);
int32_t rtdb_put(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                 const void *buffer);
int32_t rtdb_update(int32_t dbid, const void *set, int32_t mode, int32_t *status, const char *list,
                    const void *buffer);
int32_t rtdb_delete(int32_t dbid, const void *set, int32_t mode, int32_t *status);

#ifdef __cplusplus
}
#endif

#endif
