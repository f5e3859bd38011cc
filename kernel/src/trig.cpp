// Trigonometric functions and the angle modes RAD, DEG and GRAD.
//
// All computation is in doubles with the C library's functions; arguments
// and results pass through math_to_double and math_from_double and are
// rounded to 14 digits.
#include <cmath>
#include <iterator>

#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/keywords.h"
#include "kernel/src/subsys.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"

namespace {

constexpr double PI_D = 3.14159265358979323846;
constexpr double EPS = 2.220446049250313e-16;

struct Mode {
  double full, half, quarter, factor;
};
constexpr Mode modes[3] = {
    {2 * PI_D, PI_D, PI_D / 2, 1},
    {360, 180, 90, 57.29577951308232},
    {400, 200, 100, 63.66197723675813},
};

// The angle mode belongs to the call level: a SUB or FN starts in RAD and
// the caller's mode comes back at its return.
const Mode &mode() {
  if (zd.angle_mode < 0 || zd.angle_mode > 2) ZD_FAIL("trig: Illegal trig_mode");
  return modes[zd.angle_mode];
}

// y as a REAL of 14 digits; conversion errors through chk_math.
void trig_result(RES *res, double y) {
  DECNUM d;
  int rc = math_from_double(y, &d);
  math_precision(&d, REAL_DIGITS);
  res->type = R_REAL;
  res->id = 0;
  res->v.d = d;
  chk_math(rc);
}

double arg() {
  DECNUM a;
  get_real(&a);
  double x = 0;
  math_to_double(&a, &x);
  return x;
}

int fn_forward(int token, RES *res) {
  const Mode &m = mode();
  double r = std::fmod(arg(), m.full);
  if (r < 0) r += m.full;
  if (token == SK_TAN &&
      (std::fabs(r - m.quarter) < EPS || std::fabs(r - (m.quarter + m.half)) < EPS)) {
    DECNUM big;
    math_max(&big);
    res->type = R_REAL;
    res->id = 0;
    res->v.d = big;
    chk_math(24);
    return 0;
  }
  if (zd.angle_mode != 0) r = r * PI_D / m.half;
  double y = token == SK_SIN ? std::sin(r) : token == SK_COS ? std::cos(r) : std::tan(r);
  if (std::fabs(y) < EPS) y = 0;
  trig_result(res, y);
  return 0;
}

int fn_inverse(int token, RES *res) {
  const Mode &m = mode();
  double x = arg();
  if (token != SK_ATN) {
    if (std::fabs(x) - 1 > EPS) raise_error(25);
    // Within the tolerance above 1 the argument counts as 1.
    if (x > 1) x = 1;
    if (x < -1) x = -1;
  }
  double y = token == SK_ASN ? std::asin(x) : token == SK_ACS ? std::acos(x) : std::atan(x);
  if (std::fabs(y) < EPS) y = 0;
  y *= m.factor;
  trig_result(res, y);
  return 0;
}

int rad_stmt(int) {
  zd.angle_mode = 0;
  return 0;
}
int deg_stmt(int) {
  zd.angle_mode = 1;
  return 0;
}
int grad_stmt(int) {
  zd.angle_mode = 2;
  return 0;
}

// Program end: back to RAD.
int number_reset(int) {
  zd.angle_mode = 0;
  return 0;
}
ZD_ROUTINE(ZR_NUMBER_RESET, number_reset);

const SkwExecBind trig_ops[] = {
    {SK_SIN, fn_forward}, {SK_COS, fn_forward}, {SK_TAN, fn_forward},
    {SK_ASN, fn_inverse}, {SK_ACS, fn_inverse}, {SK_ATN, fn_inverse},
};

const KwExecBind mode_ops[] = {
    {TK_RAD, rad_stmt},
    {TK_DEG, deg_stmt},
    {TK_GRAD, grad_stmt},
};

struct Binder {
  Binder() {
    skeyword_bind_exec(trig_ops, std::size(trig_ops));
    keyword_bind_exec(mode_ops, std::size(mode_ops));
  }
};
const Binder binder;

}  // namespace
