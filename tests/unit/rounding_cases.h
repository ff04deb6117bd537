// Boxes, segments and scenes where the rounded slab test and exact geometry
// part ways: realistic coordinates (offsets of 1e3 to 1e7 metres, parts of
// tens of metres), faces 0-4 ulps or up to a nanometre beyond an end or
// before a start, faces a few ulps beside a segment that does not move on
// that axis, zero-thickness boxes, bounds written in either order, and now
// and then NaN, infinite or huge values.  A screening that adds anything in
// front of `intersects` must answer exactly as `intersects` does on these.
//
// The random source is the property generator's, so a seed names the same
// case in every build.
#ifndef RAYEVAL_TESTS_UNIT_ROUNDING_CASES_H
#define RAYEVAL_TESTS_UNIT_ROUNDING_CASES_H

#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene_generator.h"

namespace rounding {

using scenegen::Random;

const double kNaN = __builtin_nan("");
const double kInf = __builtin_inf();
const double kHuge = 1.7976931348623157e308;

// x moved n ulps up (n > 0) or down (n < 0).
inline double ulps(double x, int n)
{
    for (; n > 0; --n)
        x = nextafter(x, kInf);
    for (; n < 0; ++n)
        x = nextafter(x, -kInf);
    return x;
}

// An offset of realistic magnitude, either sign, or none.
inline double offset(Random &rnd)
{
    static const double magnitudes[] = {0.0, 1e3, 4096.0, 1e4, 1e5, 5.5e5, 1e6, 6.4e6, 1e7};
    const double m = magnitudes[rnd.below(sizeof magnitudes / sizeof magnitudes[0])];
    return rnd.chance(30) ? -m : m;
}

// A part of tens of metres, sometimes on a centimetre grid so that points
// share coordinates.
inline double part(Random &rnd)
{
    if (rnd.chance(30))
        return rnd.range(-5000, 5000) * 0.01;
    return rnd.uniform(-60.0, 60.0);
}

// How far beyond a coordinate a face lies: 0-4 ulps of it, or a tiny
// absolute distance.  towards > 0: above the coordinate, else below.
inline double beyond(Random &rnd, double x, int towards)
{
    const uint32_t kind = rnd.below(4);
    if (kind < 3) {
        const int n = static_cast<int>(rnd.below(5));
        return ulps(x, towards > 0 ? n : -n);
    }
    static const double distances[] = {1e-12, 1e-10, 5e-10, 1e-9};
    const double delta = distances[rnd.below(4)] * (0.5 + rnd.unit());
    return towards > 0 ? x + delta : x - delta;
}

// An interval [lo, hi] in random order.
inline void put(Random &rnd, double *dst, double lo, double hi)
{
    if (rnd.chance(50))
        std::swap(lo, hi);
    dst[0] = lo;
    dst[1] = hi;
}

// The width of a box on one axis: zero now and then, else up to tens of
// metres.
inline double width(Random &rnd)
{
    if (rnd.chance(15))
        return 0.0;
    return rnd.chance(50) ? rnd.uniform(0.0, 1.0) : rnd.uniform(0.0, 40.0);
}

// A segment: start and end around per-axis offsets.  Now and then the two
// ends lie at different offsets (long segments whose differences round),
// share a coordinate (the segment does not move on that axis), or coincide.
inline void segment(Random &rnd, double *p, double *q)
{
    for (int a = 0; a < 3; ++a) {
        const double base = offset(rnd);
        p[a] = base + part(rnd);
        q[a] = (rnd.chance(15) ? offset(rnd) : base) + part(rnd);
        if (rnd.chance(20))
            q[a] = p[a];
    }
    if (rnd.chance(5))
        memcpy(q, p, 3 * sizeof(double));
}

// A box placed against the segment from p to q so that rounding decides
// whether it is met.
inline void boxAgainst(Random &rnd, const double *p, const double *q, double *x, double *y,
                       double *z)
{
    double *axes[3] = {x, y, z};
    const uint32_t kind = rnd.below(6);
    const int axis = static_cast<int>(rnd.below(3));
    for (int a = 0; a < 3; ++a) {
        const double lo = std::min(p[a], q[a]), hi = std::max(p[a], q[a]);
        const int direction = q[a] > p[a] ? 1 : q[a] < p[a] ? -1 : 0;
        if (a == axis && kind == 0 && direction != 0) {
            // The near face just beyond the end, the box reaching on.
            const double face = beyond(rnd, q[a], direction);
            put(rnd, axes[a], face, face + direction * width(rnd));
        } else if (a == axis && kind == 1 && direction != 0) {
            // The far face just before the start.
            const double face = beyond(rnd, p[a], -direction);
            put(rnd, axes[a], face, face - direction * width(rnd));
        } else if (a == axis && kind == 2) {
            // A face beside the segment's line on this axis, on either side:
            // for a segment that does not move here, the direction is the
            // 2^-1022 stand-in.
            const int side = rnd.chance(50) ? 1 : -1;
            const double face = beyond(rnd, p[a], side);
            put(rnd, axes[a], face, face + side * width(rnd));
        } else if (a == axis && kind == 3) {
            // A zero-thickness plate through an end, or a few ulps off it.
            const double at = beyond(rnd, rnd.chance(50) ? p[a] : q[a], rnd.chance(50) ? 1 : -1);
            put(rnd, axes[a], at, at);
        } else if (kind == 4) {
            // A corner at an end, on every axis.
            const double *end = rnd.chance(50) ? p : q;
            const int side = rnd.chance(50) ? 1 : -1;
            const double face = beyond(rnd, end[a], side);
            put(rnd, axes[a], face, face + side * width(rnd));
        } else if (kind == 5) {
            // Anywhere near the segment.
            const double c = lo + (hi - lo) * rnd.unit() + part(rnd) * 0.25;
            put(rnd, axes[a], c, c + width(rnd));
        } else {
            // Across the segment's extent on this axis, with a margin of
            // nothing, a few ulps or some metres on either side.
            const uint32_t margin = rnd.below(3);
            double a0 = lo, a1 = hi;
            if (margin == 1) {
                a0 = ulps(lo, -static_cast<int>(rnd.below(4)));
                a1 = ulps(hi, static_cast<int>(rnd.below(4)));
            } else if (margin == 2) {
                a0 = lo - rnd.uniform(0.0, 5.0);
                a1 = hi + rnd.uniform(0.0, 5.0);
            }
            put(rnd, axes[a], a0, a1);
        }
    }
}

// A value that breaks the arithmetic of a bound or a coordinate.
inline double special(Random &rnd)
{
    static const double values[] = {kNaN, -kNaN, kInf, -kInf, kHuge, -kHuge,
                                    1e308, -1e308, 4.9e-324, -4.9e-324, 2.2250738585072014e-308};
    return values[rnd.below(sizeof values / sizeof values[0])];
}

// Sometimes one bound of a box becomes a special value.
inline void spoil(Random &rnd, double *x, double *y, double *z, uint32_t percent)
{
    if (!rnd.chance(percent))
        return;
    double *axes[3] = {x, y, z};
    axes[rnd.below(3)][rnd.below(2)] = special(rnd);
}

// ---------------------------------------------------------------------------
// Scenes for the walks, as the property generator's plain data.

struct SceneOptions {
    uint32_t maxBoxes = 200;
    uint32_t maxRows = 12;
    uint32_t maxColumns = 6;
    uint32_t maxPoints = 10;
    uint32_t maxSceneColumns = 3;
    uint32_t maxSelection = 8;
};

// A valid scene (point numbers within 1..O, selection entries within 1..V
// and the page count) around realistic offsets, with boxes placed against
// segments that its walks take.  Rows share points and middle segments,
// selection entries repeat and several name the same scene column, so that
// whatever a walk reuses within a call is reused here.
inline scenegen::Scene roundingScene(uint64_t seed, const SceneOptions &opt = SceneOptions())
{
    Random rnd(seed);
    scenegen::Scene s;
    s.O = rnd.range(1, static_cast<int32_t>(opt.maxPoints));
    s.V = rnd.range(1, static_cast<int32_t>(opt.maxSceneColumns));
    s.complexCoefficients = rnd.chance(60);
    s.eightBit = rnd.chance(50);
    s.rows = rnd.range(0, static_cast<int32_t>(opt.maxRows));
    s.columns = rnd.range(2, static_cast<int32_t>(opt.maxColumns));
    const bool threeD = rnd.chance(40);
    s.pages = threeD ? rnd.range(1, static_cast<int32_t>(s.V)) : 0;
    s.requestedClass = static_cast<uint8_t>(rnd.chance(30) ? 0 : rnd.range(1, 9));

    double base[3];
    for (int a = 0; a < 3; ++a)
        base[a] = offset(rnd);
    s.positions.resize(3 * s.V * s.O);
    for (uint32_t i = 0; i < s.V * s.O; ++i) {
        double *pt = &s.positions[3 * i];
        for (int a = 0; a < 3; ++a)
            pt[a] = (rnd.chance(10) ? offset(rnd) : base[a]) + part(rnd);
        // A coordinate shared with an earlier point: a segment that does
        // not move on that axis.
        if (i > 0 && rnd.chance(30)) {
            const int a = static_cast<int>(rnd.below(3));
            pt[a] = s.positions[3 * rnd.below(i) + a];
        }
        if (rnd.chance(2))
            pt[rnd.below(3)] = special(rnd);
    }
    s.coefRe.resize(s.O * s.V);
    s.coefIm.resize(s.complexCoefficients ? s.O * s.V : 0);
    for (uint32_t i = 0; i < s.O * s.V; ++i) {
        double re, im;
        scenegen::randomCoefficient(rnd, s.complexCoefficients, &re, &im);
        s.coefRe[i] = re;
        if (s.complexCoefficients)
            s.coefIm[i] = im;
    }

    // Several entries per scene column, repeats included.
    const uint32_t limit = threeD ? std::min(s.V, s.pages) : s.V;
    const uint32_t S = rnd.range(rnd.chance(5) ? 0 : 1, static_cast<int32_t>(opt.maxSelection));
    for (uint32_t k = 0; k < S; ++k) {
        if (k > 0 && rnd.chance(30))
            s.selection.push_back(s.selection[rnd.below(k)]);
        else
            s.selection.push_back(rnd.range(1, static_cast<int32_t>(limit)));
    }
    s.starts.resize(3 * S);
    s.ends.resize(3 * S);
    for (uint32_t k = 0; k < S; ++k) {
        for (int a = 0; a < 3; ++a) {
            s.starts[3 * k + a] = (rnd.chance(15) ? offset(rnd) : base[a]) + part(rnd);
            s.ends[3 * k + a] = (rnd.chance(15) ? offset(rnd) : base[a]) + part(rnd);
        }
        if (k > 0 && rnd.chance(25)) // the same start as an earlier entry
            memcpy(&s.starts[3 * k], &s.starts[3 * rnd.below(k)], 3 * sizeof(double));
        if (rnd.chance(15)) // a start on a scene point's coordinate
            s.starts[3 * k + rnd.below(3)] = s.position(s.selection[k] - 1, 1)[rnd.below(3)];
        if (rnd.chance(2))
            s.ends[3 * k + rnd.below(3)] = special(rnd);
    }

    // Rows: the point columns filled with small point numbers (so that rows
    // share segments), often copying an earlier row's middle part.
    s.table.assign(s.rows * s.columns * s.tablePages(), 0);
    for (uint32_t g = 0; g < s.tablePages(); ++g) {
        for (uint32_t r = 0; r < s.rows; ++r) {
            uint16_t *row0 = &s.table[r + s.rows * s.columns * g];
            const uint32_t classKind = rnd.below(10);
            row0[0] = classKind < 4 ? 0
                      : classKind < 8 ? s.requestedClass
                                      : static_cast<uint16_t>(rnd.range(1, 255));
            const uint32_t length =
                rnd.chance(8) ? 0 : rnd.range(1, static_cast<int32_t>(s.columns) - 1);
            for (uint32_t c = 1; c < s.columns; ++c)
                row0[s.rows * c] =
                    c <= length ? static_cast<uint16_t>(rnd.range(1, static_cast<int32_t>(s.O))) : 0;
            if (r > 0 && rnd.chance(40)) {
                const uint16_t *other = &s.table[rnd.below(r) + s.rows * s.columns * g];
                // Up to the other row's first 0: past it, it holds
                // anything.
                bool otherEnded = other[s.rows] == 0;
                for (uint32_t c = 2; c < s.columns; ++c) {
                    otherEnded = otherEnded || other[s.rows * c] == 0;
                    row0[s.rows * c] =
                        row0[s.rows * (c - 1)] == 0 || otherEnded ? 0 : other[s.rows * c];
                }
            }
            // Entries after the first 0 are never read: anything goes.
            bool ended = false;
            for (uint32_t c = 1; c < s.columns; ++c) {
                if (ended)
                    row0[s.rows * c] = static_cast<uint16_t>(rnd.range(0, 255));
                ended = ended || row0[s.rows * c] == 0;
            }
        }
    }
    if (s.pages == 1)
        s.pages = 0;

    // Boxes against segments the walks take: start to a point, point to
    // point, point to end, within one entry's scene column.
    s.withObstacles = rnd.chance(90);
    if (s.withObstacles) {
        s.boxes = rnd.range(0, static_cast<int32_t>(opt.maxBoxes));
        s.bx.resize(3 * s.boxes);
        s.by.resize(3 * s.boxes);
        s.bz.resize(3 * s.boxes);
        for (uint32_t b = 0; b < s.boxes; ++b) {
            double *x = &s.bx[3 * b], *y = &s.by[3 * b], *z = &s.bz[3 * b];
            if (S > 0 && rnd.chance(85)) {
                const uint32_t k = rnd.below(S);
                const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
                const double *from = rnd.chance(40)
                                         ? &s.starts[3 * k]
                                         : s.position(v, rnd.range(1, static_cast<int32_t>(s.O)));
                const double *to = rnd.chance(40)
                                       ? &s.ends[3 * k]
                                       : s.position(v, rnd.range(1, static_cast<int32_t>(s.O)));
                boxAgainst(rnd, from, to, x, y, z);
            } else {
                double p[3], q[3];
                segment(rnd, p, q);
                boxAgainst(rnd, p, q, x, y, z);
            }
            x[2] = y[2] = z[2] = 1e300; // never read
            spoil(rnd, x, y, z, 3);
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// The rounding modes the caller may run in, and one set for a scope.

struct Mode {
    const char *name;
    int mode;
};

const Mode kModes[4] = {{"to nearest", FE_TONEAREST},
                        {"downward", FE_DOWNWARD},
                        {"upward", FE_UPWARD},
                        {"toward zero", FE_TOWARDZERO}};

class RoundingMode {
public:
    explicit RoundingMode(int mode) : saved_(fegetround()) { fesetround(mode); }
    ~RoundingMode() { fesetround(saved_); }
    RoundingMode(const RoundingMode &) = delete;
    RoundingMode &operator=(const RoundingMode &) = delete;

private:
    int saved_;
};

// Whether the arithmetic here rounds as mode kModes[m] says: valgrind's
// emulation of SSE rounds to nearest whatever the mode.  1 + 1.5 2^-53 and
// its negative round to 1 + 2^-52 and -1 - 2^-52 to nearest, and every
// other mode takes one of them to 1 or -1.
inline bool roundsInMode(int m)
{
    volatile double one = 1.0, step = 0x1.8p-53;
    volatile double up, down;
    {
        RoundingMode mode(kModes[m].mode);
        up = one + step;
        down = -one - step;
    }
    const bool nearest = up == 1.0 + 0x1p-52 && down == -1.0 - 0x1p-52;
    return m == 0 ? nearest : !nearest;
}

// ---------------------------------------------------------------------------
// Segments whose ends lie 2^1023 or more apart on an axis, or from whose
// start a box bound lies beyond the double range.  A difference that
// overflows comes out as an infinity only where the mode rounds away from
// zero for its sign; otherwise it is the largest double of that sign, and
// a test that looks for an infinity meets boxes that lie wholly beyond the
// end.  Each case's answers are those of the slab test in binary64 with no
// upper exponent limit, in each mode (kModes' order): the faces lie well
// clear of the ends (2^-40 of the span at the least) or exactly on one, so
// that most are the same in every mode; a subnormal start with a far face
// a subnormal step behind it is met but rounding downward, where the exit
// quotient rounds to -2^-1074 rather than to -0.

const double kSubnormal = 4.9406564584124654e-324;
const double k2To1022 = 0x1p1022;
const double k2To1023 = 0x1p1023;

struct HugeAxis {
    const char *name;
    double p, q;            // the ends on the axis where they lie far apart
    double lo, hi;          // the box on that axis
    bool meets[4];          // by mode
    bool reversedMeets[4];  // p and q swapped
};

#define ALL_MEET {true, true, true, true}
#define NONE_MEET {false, false, false, false}

const HugeAxis kHugeAxes[] = {
    {"box_wholly_beyond_the_end", 1e308, -0.8e308, -1e308, -0.9e308, NONE_MEET, NONE_MEET},
    {"box_just_beyond_the_end", 1e308, -0.8e308, -1e308, -0.8e308 * (1 + 0x1p-40), NONE_MEET,
     NONE_MEET},
    {"box_touching_the_end", 1e308, -0.8e308, -1e308, -0.8e308, ALL_MEET, ALL_MEET},
    {"box_around_the_end", 1e308, -0.8e308, -1e308, -0.7e308, ALL_MEET, ALL_MEET},
    {"largest_span_through_a_box", kHuge, -kHuge, -1, 1, ALL_MEET, ALL_MEET},
    {"largest_span_box_at_its_end", kHuge, -kHuge, -kHuge, -1e308, ALL_MEET, ALL_MEET},
    // q - p exact, one step below the largest double or the largest double
    // itself, with a bound minus p that overflows.
    {"span_a_step_below_the_largest_box_beyond", -k2To1023, k2To1023 - 0x1p972, 1.5e308, 1.7e308,
     NONE_MEET, NONE_MEET},
    {"span_of_the_largest_double_box_beyond", -k2To1023, k2To1023 - 0x1p971, 1.5e308, 1.7e308,
     NONE_MEET, NONE_MEET},
    {"span_of_the_largest_double_through_a_box", -k2To1023, k2To1023 - 0x1p971, -1, 1, ALL_MEET,
     ALL_MEET},
    {"span_of_the_largest_double_box_on_the_end", -k2To1023, k2To1023 - 0x1p971,
     k2To1023 - 0x1p971, 1.7e308, ALL_MEET, ALL_MEET},
    // Spans of 2^1023 and just below it, where halving starts.
    {"span_of_2_to_1023_box_beyond", -k2To1022, k2To1022, 1.5e308, 1.7e308, NONE_MEET, NONE_MEET},
    {"span_below_2_to_1023_box_beyond", -k2To1022, k2To1022 - 0x1p969, 1.5e308, 1.7e308,
     NONE_MEET, NONE_MEET},
    {"span_below_2_to_1023_box_on_the_end", -k2To1022, k2To1022 - 0x1p969, k2To1022 - 0x1p969,
     1.7e308, ALL_MEET, ALL_MEET},
    // Reversed, the box lies beyond the end by a subnormal step, whose
    // entry quotient rounds to 1 in every mode.
    {"subnormal_start_far_face_a_subnormal_behind_it", 3 * kSubnormal, kHuge, -1, 2 * kSubnormal,
     {true, false, true, true}, ALL_MEET},
    {"subnormal_start_far_face_on_it", 3 * kSubnormal, kHuge, -1, 3 * kSubnormal, ALL_MEET,
     ALL_MEET},
};

#undef ALL_MEET
#undef NONE_MEET

// One segment and box of kHugeAxes: the case on x, y or z, mirrored or
// not, reversed or not; on the other two axes the segment runs inside the
// box (moving on one, still on the other).  Mirroring turns every value's
// sign, which keeps every answer here.
struct HugeCase {
    std::string name;
    double p[3], q[3];
    double x[2], y[2], z[2];
    bool meets[4];
    // The answer the kernel must give in mode kModes[m] here: where the
    // arithmetic does not round in that mode (roundsInMode), the one to
    // nearest.
    bool expected(int m) const { return meets[roundsInMode(m) ? m : 0]; }
};

inline std::vector<HugeCase> hugeCases()
{
    static const char *const axisNames[3] = {"x", "y", "z"};
    std::vector<HugeCase> cases;
    for (const HugeAxis &h : kHugeAxes)
        for (int axis = 0; axis < 3; ++axis)
            for (int mirrored = 0; mirrored < 2; ++mirrored)
                for (int reversed = 0; reversed < 2; ++reversed) {
                    HugeCase c;
                    c.name = std::string(h.name) + "_on_" + axisNames[axis] +
                             (mirrored ? "_mirrored" : "") + (reversed ? "_reversed" : "");
                    double *box[3] = {c.x, c.y, c.z};
                    const double sign = mirrored ? -1.0 : 1.0;
                    for (int a = 0; a < 3; ++a) {
                        const int other = (a - axis + 3) % 3;  // 1 or 2 off the huge axis
                        double from = other == 1 ? -0.25 : 0.25;
                        double to = other == 1 ? 0.5 : 0.25;
                        box[a][0] = -1;
                        box[a][1] = 1;
                        if (a == axis) {
                            from = sign * h.p;
                            to = sign * h.q;
                            box[a][0] = sign * h.lo;
                            box[a][1] = sign * h.hi;
                        }
                        c.p[a] = reversed ? to : from;
                        c.q[a] = reversed ? from : to;
                    }
                    for (int m = 0; m < 4; ++m)
                        c.meets[m] = reversed ? h.reversedMeets[m] : h.meets[m];
                    cases.push_back(c);
                }
    return cases;
}

} // namespace rounding

#endif // RAYEVAL_TESTS_UNIT_ROUNDING_CASES_H
