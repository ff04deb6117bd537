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
        if (fabs(d) > kLargestDouble && fabs(from) <= kLargestDouble &&
            fabs(q[axis]) <= kLargestDouble) {
            // Finite ends more than the double range apart on this axis:
            // q - p overflowed, and every quotient would come out as +-0.
            // The same test on halved coordinates: the ends are then at
            // least 2^970 in magnitude, so halving is exact for them, and
            // any bound small enough to lose a bit by halving is absorbed
            // by p in both differences.  Each difference and quotient is
            // then the correctly rounded one of the unhalved values, as a
            // double without an exponent limit would give it.
            lo *= 0.5;
            hi *= 0.5;
            from *= 0.5;
            d = q[axis] * 0.5 - from;
        }
        if (d == 0.0)
            d = kZeroDirection;
        double entry, exit;
        if ((hi > lo && d > 0.0) || (lo > hi && d < 0.0)) {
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
