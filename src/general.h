// Numeric kernels shared by every module: the segment-box slab test,
// column-major element addressing, point distance and the polar complex
// product.  They know nothing of the host.  They are defined here, in the
// header, so that the compiler can inline them into the path walk, where
// they run once per segment, box and selection entry.
//
// A point is three consecutive doubles x, y, z; an axis interval is two
// consecutive doubles, its bounds in either order, both included.
#ifndef GENERAL_H
#define GENERAL_H

#include <math.h>
#include <stdint.h>

// Stand-in for a zero direction component: the smallest positive normal
// double, 2^-1022.  A segment that does not move on an axis then behaves as
// if it moved an infinitesimal step towards larger values on it.
static const double kZeroDirection = 2.2250738585072014e-308;
static const double kLargestDouble = 1.7976931348623157e308;
static const double kPi = 3.141592653589793;
// A direction component of at least this magnitude, 2^1023, is taken on
// halved differences by the slab test (see intersects).
static const double kHugeDirection = 8.9884656743115795e307;
// 2^-1021: a double of at least this magnitude halves exactly.
static const double kExactHalving = 4.4501477170144028e-308;

// The slab test's branch for coordinates near the ends of the double range
// is kept out of the way of the common case.
#if defined(__GNUC__)
#define GENERAL_COLD __attribute__((noinline, cold))
#define GENERAL_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define GENERAL_COLD
#define GENERAL_UNLIKELY(condition) (condition)
#endif

// a - b on the scale of halved coordinates, for the slab test's quotients
// over a halved direction (see intersects), in the current rounding mode,
// never overflowing: (a - b) / 2 rounded once, or a - b itself, exact,
// where it is below 2^-1021 in magnitude (a NaN or infinite a gives NaN or
// that infinity).  A fl(a - b) below 2^-1021 is exact, for every multiple
// of 2^-1074 below 2^-1021 is a double.  One from there up to below the
// largest double did not overflow, and its half is exact and is the once
// rounded (a - b) / 2: halving commutes with rounding where the half is
// normal.  Elsewhere |a - b| exceeds the double below the largest one
// (which every mode rounds to at most itself), so the larger of a and b in
// magnitude is above 2^1022 and its half exact, and the halves are
// subtracted instead, which cannot overflow: a half of 2^-1021 and above
// is exact, and a value below 2^-1021 is subtracted whole (halving it may
// round, to 0 even), as it and its half lie below half the gap between
// the other half (above 2^1021) and its neighbours (2^968 at the least),
// on the same side of it, where every mode rounds both differences alike.
static inline double halvedDifference(double a, double b)
{
    const double s = a - b;
    if (fabs(s) < kExactHalving)
        return s;
    if (fabs(s) < kLargestDouble)
        return s * 0.5;
    const double halfA = fabs(a) < kExactHalving ? a : a * 0.5;
    const double halfB = fabs(b) < kExactHalving ? b : b * 0.5;
    return halfA - halfB;
}

// The entry and exit quotients of one axis of the slab test whose ends lie
// 2^1023 or more apart (see intersects), on halved differences: the
// expressions of the test, with the bounds' order and the sign of d, but
// lo - p, hi - p and q - p on the halved scale.  Out of line, as it serves
// coordinates near the ends of the double range only.
struct SlabQuotients {
    double entry;
    double exit;
};

GENERAL_COLD static inline SlabQuotients halvedQuotients(double lo, double hi, double from,
                                                         double to)
{
    const double d = halvedDifference(to, from);
    const double toLo = halvedDifference(lo, from);
    const double toHi = halvedDifference(hi, from);
    SlabQuotients t;
    if ((hi > lo && d > 0.0) || (lo > hi && d < 0.0)) {
        t.entry = toLo / d;
        t.exit = toHi / d;
    } else {
        t.entry = toHi / d;
        t.exit = toLo / d;
    }
    return t;
}

// Does the segment from p to q meet the closed box x * y * z?
// Slab test: the segment parameter t in [0, 1] runs from p to q; the box is
// met when the latest entry into a slab comes no later than the earliest
// exit and both lie where the segment is.  A NaN quotient never replaces an
// extreme, so a NaN coordinate leaves its axis out of the decision.
static inline bool intersects(const double *p, const double *q, const double *x,
                              const double *y, const double *z)
{
    const double *const interval[3] = {x, y, z};
    double maxEntry = -kLargestDouble;
    double minExit = kLargestDouble;
    for (int axis = 0; axis < 3; ++axis) {
        double lo = interval[axis][0];
        double hi = interval[axis][1];
        double from = p[axis];
        double d = q[axis] - from;
        if (d == 0.0)
            d = kZeroDirection;
        double entry, exit;
        if (GENERAL_UNLIKELY(fabs(d) >= kHugeDirection && fabs(from) <= kLargestDouble &&
                             fabs(q[axis]) <= kLargestDouble)) {
            // Finite ends 2^1023 or more apart on this axis.  q - p may
            // have overflowed, and not always to an infinity: rounding
            // upward a negative difference beyond the range comes out as
            // -DBL_MAX, as a positive one does rounding downward and
            // either one rounding toward zero, and the quotients over such
            // a d are those of a wrong direction (a box wholly beyond q met
            // at t = 1).  And where q - p did not overflow, a bound minus p
            // that did (to +-DBL_MAX as well) gives, over a d within a step
            // of DBL_MAX, an entry of exactly 1 for a box wholly beyond q.
            // So the axis is tested on halved differences, which never
            // overflow: q - p, lo - p and hi - p each halved and rounded
            // once, or kept whole and exact below 2^-1021
            // (halvedDifference, halvedQuotients).  A NaN or infinite
            // bound stays one.
            //
            // Each quotient is then the one that binary64 arithmetic
            // without an upper exponent limit gives, in the same rounding
            // mode.  The halved d is the half of that arithmetic's q - p,
            // since (q - p) / 2 is normal (above 2^1021), where halving
            // commutes with rounding; so is the half of a bound minus p of
            // 2^-1021 or more, and the two halves have the same quotient.
            // A smaller bound minus p is exact and kept whole: over the
            // halved d its quotient lies as far below the smallest
            // subnormal as over the whole one, with the same sign, and
            // both round to the same +-0 or +-2^-1074, by that sign and
            // the mode alone.
            //
            // Below 2^1023 nothing is halved, and what may overflow there
            // is a bound minus p (to +-Inf or +-DBL_MAX) or a quotient
            // (over a small d): either way the quotient exceeds DBL_MAX /
            // 2^1023 > 1.99 in magnitude, as the exact one does, on the
            // same side of [0, 1]; and on each side all values decide
            // alike (an entry above 1 and an exit below 0 reject the box,
            // a negative entry or an exit above 1 cannot).  So in
            // every mode the test answers as arithmetic without an upper
            // exponent limit does.  Under round to nearest the unhalved
            // test gives these answers too from 2^1023 up, where q - p
            // does not overflow (also where it rounds to exactly DBL_MAX):
            // its quotients are the same ones, but for a bound minus p
            // that overflows to +-Inf, which decides as the finite
            // quotient beyond 1 does.  So halving from 2^1023 up rather
            // than only where q - p overflows changes no answer under
            // round to nearest.
            const SlabQuotients t = halvedQuotients(lo, hi, from, q[axis]);
            entry = t.entry;
            exit = t.exit;
        } else if ((hi > lo && d > 0.0) || (lo > hi && d < 0.0)) {
            entry = (lo - from) / d;
            exit = (hi - from) / d;
        } else {
            entry = (hi - from) / d;
            exit = (lo - from) / d;
        }
        if (entry > maxEntry)
            maxEntry = entry;
        if (exit < minExit)
            minExit = exit;
        // maxEntry only grows and minExit only shrinks, so once any of the
        // three final conditions fails it fails for good: stop early.
        if (maxEntry > minExit || maxEntry > 1.0 || minExit < 0.0)
            return false;
    }
    return true;
}

// Element (i, j, k) of a column-major double array whose first two extents
// are d1 and d2, or null when the array itself is absent (a real array's
// missing imaginary plane).  No bounds test: the caller keeps the indices
// inside the array.
static inline double *getDoubleElement(double *data, int32_t i, int32_t j, int32_t k,
                                       int32_t d1, int32_t d2)
{
    if (data == 0)
        return 0;
    return data + (i + d1 * (j + d2 * k));
}

static inline const double *getDoubleElement(const double *data, int32_t i, int32_t j,
                                             int32_t k, int32_t d1, int32_t d2)
{
    if (data == 0)
        return 0;
    return data + (i + d1 * (j + d2 * k));
}

// Euclidean distance from a to b, summed as (dx^2 + dy^2) + dz^2.
static inline double calcDistance(const double *a, const double *b)
{
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dz = b[2] - a[2];
    return sqrt((dx * dx + dy * dy) + dz * dz);
}

// atan(q) for the quotient of a factor's parts.  A real factor gives a
// quotient of +-0, whose arc tangent is that same zero exactly: skipping the
// library call then changes no bit.
static inline double factorAngle(double quotient)
{
    return quotient == 0.0 ? quotient : atan(quotient);
}

// The polar terms of one factor: its magnitude, the arc tangent of its
// quotient and the half turn for a negative real part (a negative zero adds
// none).  A walk may compute them once per scene point: the product below
// uses nothing else of a factor.
static inline double factorMagnitude(double re, double im)
{
    return sqrt(re * re + im * im);
}

static inline double halfTurn(double re)
{
    return re < 0.0 ? kPi : 0.0;
}

// The product from the factors' polar terms: magnitudes multiply, angles
// add, in the order (tB + (tA + halfTurnA)) + halfTurnB, whose rounding is
// part of the result.  A zero magnitude gives exactly 0 + 0i, whatever the
// angles hold.
static inline void polar_mul(double *outRe, double *outIm, double magA, double tA,
                             double halfTurnA, double magB, double tB, double halfTurnB)
{
    if (magA == 0.0 || magB == 0.0) {
        *outRe = 0.0;
        *outIm = 0.0;
        return;
    }
    const double theta = (tB + (tA + halfTurnA)) + halfTurnB;
    const double m = magA * magB;
    // cos(+-0) is 1 and sin(+-0) is that zero, exactly: a product of
    // positive real factors needs no library call.
    double cosTheta = 1.0;
    double sinTheta = theta;
    if (theta != 0.0) {
        cosTheta = cos(theta);
        sinTheta = sin(theta);
    }
    *outRe = m * cosTheta;
    *outIm = m * sinTheta;
}

// (aRe + i aIm) * (bRe + i bIm), formed in polar form.  The factors come by
// value, so the outputs may be the storage the first factor was read from.
// A zero factor gives exactly 0 + 0i, which the path walk takes as the end
// of a path.  The angle of each factor is the one-argument arc tangent of
// its quotient plus a half turn for a negative real part.
static inline void complex_mul(double *outRe, double *outIm, double aRe, double aIm,
                               double bRe, double bIm)
{
    const double magA = factorMagnitude(aRe, aIm);
    const double magB = factorMagnitude(bRe, bIm);
    if (magA == 0.0 || magB == 0.0) {
        *outRe = 0.0;
        *outIm = 0.0;
        return;
    }
    polar_mul(outRe, outIm, magA, factorAngle(aIm / aRe), halfTurn(aRe), magB,
              factorAngle(bIm / bRe), halfTurn(bRe));
}

#endif // GENERAL_H
