// The test database SHOP: a master, an automatic master, a detail with a
// path to each, a master only class 2 may use, two linked index items.
// Words: maintenance "maint", class 1 "secret", class 2 "boss".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The schema text embeds this hash, kSecretHash and kBossHash, so changing a word means replacing
// its hash here.
inline const std::string kMaintHash = "$y$j75$/UOsLzP5S/O4qAUYdUFe0/$QrpsgwFlAILnL1qjRevYkJxxMIDqvW8HmiSkDIVqEiD";
// Its salt field equals that of kBossHash, so the two differ only in the final field;
// kOtherSaltHash has another salt.
inline const std::string kSecretHash = "$y$j75$pWuXyE.f5bejpOuRe.60w0$qaTYK1AANkQ1n3z26kQOFLg3pIyLzy89mwDvmA5N9C9";
inline const std::string kBossHash = "$y$j75$pWuXyE.f5bejpOuRe.60w0$lcdyDSE2IoQ3bt.dXByMWyN22L0kUqBOKVAyQwRy/3C";
inline const std::string kOtherSaltHash = "$y$j75$YJrZ3azkgcptW2RA.3knp/$2lqONWYMdsdKfQDhKkaARL9ysCXS/FldIxG0RpjPyZD";
// User "alice", password "wonder".
inline const std::string kAliceHash = "$y$j75$5/owEtBhlbBrfVA5UnuNz/$wnQP1td8PFC9If..Cjee87rCcdly3ON6TlwD.49WrX0";

// The order of the ITEM and SET lines fixes the numbers in the enums below, and the order of the
// FIELD lines fixes the byte layout that customer() and order() build. Change them together.
inline std::string shop_schema() {
  return "# the shop\n"
         "DATABASE SHOP\n"
         "MAINT-WORD " + kMaintHash + "\n"
         "PASSWORD 1 " + kSecretHash + "\n"
         "PASSWORD 2 " + kBossHash + "\n"
         "ITEM CUST-NO D\n"
         "ITEM NAME X SIZE 10\n"
         "ITEM CITY X SIZE 8\n"
         "ITEM ORDER-NO D\n"
         "ITEM QTY I\n"
         "ITEM PRICE L\n"
         "ITEM WEIGHT S\n"
         "ITEM PART X SIZE 6\n"
         "ITEM TAGS B SIZE 2 COUNT 3\n"
         "SET CUSTOMERS M READ 0 1 2 WRITE 1 2\n"
         "  FIELD CUST-NO KEY\n"
         "  FIELD NAME\n"
         "  FIELD CITY\n"
         "SET PARTS A READ 0 1 2\n"
         "  FIELD PART\n"
         "SET ORDERS D READ 0 1 2 WRITE 1 2   # one order line\n"
         "  FIELD ORDER-NO\n"
         "  FIELD CUST-NO PATH CUSTOMERS\n"
         "  FIELD PART PATH PARTS\n"
         "  FIELD QTY\n"
         "  FIELD PRICE\n"
         "  FIELD WEIGHT\n"
         "SET SECRET M READ 2 WRITE 2\n"
         "  FIELD CUST-NO\n"
         "  FIELD TAGS\n"
         "INDEX NAME-NO NAME 10 CUST-NO 4\n"
         "INDEX BY-CITY CITY 8\n"
         "LINK CUSTOMERS NAME-NO\n"
         "LINK CUSTOMERS BY-CITY\n";
}

// Set numbers (1-based) and record lengths of SHOP.
enum { kCustomers = 1, kParts = 2, kOrders = 3, kSecret = 4 };
// Sums of the field sizes without padding: a customer is 4 + 10 + 8 = 22, an order 4 + 4 + 6 + 2 +
// 8 + 4 = 28, a SECRET record 4 + 2 * 3 = 10.
enum { kCustLen = 22, kPartLen = 6, kOrderLen = 28, kSecretLen = 10 };
// Item numbers (1-based); index items follow the nine items.
enum { kCustNo = 1, kName = 2, kCity = 3, kOrderNo = 4, kQty = 5, kPrice = 6, kWeight = 7, kPart = 8, kTags = 9,
       kNameNo = 10, kByCity = 11 };

// Little-endian (or big-endian) pieces of records.
inline std::string le32(int32_t v, bool big = false) {
  std::string s(4, '\0');
  // The unsigned cast gives negative numbers their two's complement bytes: -2 becomes FE FF FF FF,
  // or FF FF FF FE when big.
  for (int i = 0; i < 4; ++i) s[size_t(big ? 3 - i : i)] = char(uint32_t(v) >> (8 * i));
  return s;
}
inline std::string le16(int16_t v, bool big = false) {
  std::string s(2, '\0');
  for (int i = 0; i < 2; ++i) s[size_t(big ? 1 - i : i)] = char(uint16_t(v) >> (8 * i));
  return s;
}
inline std::string led(double v, bool big = false) {
  uint64_t b;
  // Copies the bit pattern, not the numeric value; the shifts below then give the same bytes on
  // any host order. 1.5 ends in F8 3F when little-endian.
  std::memcpy(&b, &v, 8);
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[size_t(big ? 7 - i : i)] = char(b >> (8 * i));
  return s;
}
inline std::string lef(float v, bool big = false) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return le32(int32_t(b), big);
}
inline std::string text(const std::string &s, size_t n) {
  std::string t = s;
  // Pads with blanks or cuts to exactly n bytes, so later fields keep their offsets: "ZUG" at 8
  // gets five blanks.
  t.resize(n, ' ');
  return t;
}
inline std::string customer(int32_t no, const std::string &name, const std::string &city, bool big = false) {
  return le32(no, big) + text(name, 10) + text(city, 8);
}
inline std::string order(int32_t no, int32_t cust, const std::string &part, int16_t qty, double price = 1.5,
                         float weight = 2.0f, bool big = false) {
  // Offsets are 0, 4, 8, 14, 16 and 24; the price follows the two-byte quantity directly.
  return le32(no, big) + le32(cust, big) + text(part, 6) + le16(qty, big) + led(price, big) + lef(weight, big);
}
