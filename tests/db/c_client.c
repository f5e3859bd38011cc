/* A C program built only against zanddb32.h and libzanddb32.so: it opens
 * the base named on its command line and prints what every call returns,
 * with the records as hexadecimal bytes, so that runs against differently
 * configured servers can be compared line by line.
 *
 * The base (SHOP) has CUSTOMERS (CUST-NO D, NAME X 10), a master, and
 * ORDERS (CUST-NO D with a path to CUSTOMERS, QTY I x 2, PRICE L,
 * WEIGHT S, TAGS B 3), a detail; the index item NAME-NO (NAME, CUST-NO) is
 * linked to CUSTOMERS.  With --open-only it ends after the open, leaving the
 * database open. */
#include <stdio.h>
#include <string.h>

#include "client/api/zanddb32.h"

static int32_t st[TDB_STATUS_WORDS];

static void show(const char *what, int32_t r) {
  printf("%s: %d [%d %d %d %d] %d %d", what, r, st[0], st[1], st[2], st[3], st[5], st[8]);
  if (st[0] != 0) {
    char text[TDB_ERROR_MAX];
    tdb_error(st, text, NULL);
    printf(" \"%s\"", text);
  }
  printf("\n");
}

static void show_bytes(const char *what, const void *p, size_t n) {
  const unsigned char *b = p;
  printf("%s:", what);
  for (size_t i = 0; i < n; ++i) printf(" %02x", b[i]);
  printf("\n");
}

struct customer {
  int32_t no;
  char name[10];
};

struct order {
  int32_t no;
  int16_t qty[2];
  double price;
  float weight;
  unsigned char tags[3];
};

/* The record layout: items back to back, no padding. */
static void pack_order(const struct order *o, unsigned char rec[29]) {
  memcpy(rec, &o->no, 4);
  memcpy(rec + 4, o->qty, 4);
  memcpy(rec + 8, &o->price, 8);
  memcpy(rec + 16, &o->weight, 4);
  memcpy(rec + 20, o->tags, 3);
}

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "--open-only") == 0)) {
    fprintf(stderr, "usage: c_client BASE [--open-only]\n");
    return 2;
  }
  int32_t db = tdb_open(argv[1], "", 1, st);
  show("open", db);
  printf("rdbid %d\n", st[9]);
  if (db < 0) return 1;
  /* Ends without tdb_exit: the library's unload closes the connection. */
  if (argc == 3) return 0;

  const char *cust = "CUSTOMERS", *orders = "ORDERS";
  struct customer c1 = {1, {'M', '\xfc', 'l', 'l', 'e', 'r', ' ', ' ', ' ', ' '}};
  struct customer c2 = {2, {'B', 'e', 'r', 'g', ' ', ' ', ' ', ' ', ' ', ' '}};
  show("put customer 1", tdb_put(db, cust, 1, st, "@", &c1));
  show("put customer 2", tdb_put(db, cust, 1, st, "@", &c2));
  show("put customer 1 again", tdb_put(db, cust, 1, st, "@", &c1));

  struct order o = {1, {3, -4}, 2.5, 1.25f, {1, 2, 0xFF}};
  unsigned char rec[32];
  pack_order(&o, rec);
  show("put order 1", tdb_put(db, orders, 1, st, "@", rec));
  o.qty[0] = 30;
  o.price = -0.125;
  pack_order(&o, rec);
  show("put order 2", tdb_put(db, orders, 1, st, "@", rec));
  o.no = 9;
  pack_order(&o, rec);
  show("put order without master", tdb_put(db, orders, 1, st, "@", rec));

  /* The chain of customer 1. */
  int32_t one = 1;
  show("find chain 1", tdb_find(db, orders, 1, st, "CUST-NO", &one));
  for (int i = 0; i < 3; ++i) {
    memset(rec, 0xEE, sizeof rec);
    int32_t r = tdb_get(db, orders, 5, st, "@", rec, NULL);
    show("get chain", r);
    if (r == 0) show_bytes(" order", rec, 23);
  }

  /* Customers by key and by the index item. */
  struct customer got;
  int32_t two = 2;
  show("get customer 2", tdb_get(db, cust, 7, st, "@", &got, &two));
  show_bytes(" customer", &got, 14);
  char key[4 + 4] = {4, 0, 0, 0, 'B', 'e', 'r', 'g'};
  show("find by name", tdb_find(db, cust, 2, st, "NAME-NO", key));
  show("get in index order", tdb_get(db, cust, 15, st, "@", &got, NULL));
  show_bytes(" customer", &got, 14);

  /* Update the current customer, then read it again. */
  memcpy(got.name, "Bergmann  ", 10);
  show("update customer 2", tdb_update(db, cust, 1, st, "@", &got));
  memset(&got, 0, sizeof got);
  show("get current", tdb_get(db, cust, 1, st, "@", &got, NULL));
  show_bytes(" customer", &got, 14);
  got.no = 7;
  show("update key in mode 1", tdb_update(db, cust, 1, st, "@", &got));

  /* Serial reads, then a delete of the current order. */
  show("get first order", tdb_get(db, orders, 2, st, "@", rec, NULL));
  show_bytes(" order", rec, 23);
  show("delete order", tdb_delete(db, orders, 1, st));
  show("get deleted", tdb_get(db, orders, 1, st, "@", rec, NULL));
  show("delete master without chain", tdb_delete(db, cust, 1, st));
  show("get customer 1", tdb_get(db, cust, 7, st, "@", &got, &one));
  show_bytes(" customer", &got, 14);
  show("delete master with chain", tdb_delete(db, cust, 1, st));

  /* What the server and the schema say about CUSTOMERS. */
  int32_t info[8];
  show("info 202", tdb_info(db, cust, 202, st, info));
  show_bytes(" answer", info, 32);
  show("info -202", tdb_info(db, cust, -202, st, info));
  show_bytes(" answer", info, 32);
  show("info 201 short", tdbn_info(db, cust, 201, st, info, 2));

  show("close", tdb_close(db, NULL, 1, st));
  show("close again", tdb_close(db, NULL, 1, st));
  printf("capability 4: %d\n", tdb_capabilities(db, 4));
  tdb_exit();
  return 0;
}
