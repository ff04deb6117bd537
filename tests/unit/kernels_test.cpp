// The numeric kernels: slab test, element addressing, distance and the
// polar complex product.
#include <math.h>
#include <stdlib.h>

#include <limits>

#include "rounding_cases.h"
#include "support.h"

namespace {

using unit::bitsOf;
using unit::opaque;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kBelow1 = nextafter(1.0, 0.0);
const double kAbove1 = nextafter(1.0, 2.0);
const double kBelowMinus1 = nextafter(-1.0, -2.0);
const double kAbove3 = nextafter(3.0, 4.0);
const double kLargest = 1.7976931348623157e308;
const double kBelow3 = nextafter(3.0, 2.0);

// ---------------------------------------------------------------------------
// intersects

struct SlabCase {
    const char *name;
    double p[3], q[3];
    double x[2], y[2], z[2];
    bool meets;
};

// Unless a case says otherwise the box is x in [1, 3], y and z in [-1, 1].
#define BOX_B {1, 3}, {-1, 1}, {-1, 1}
#define UNIT_BOX {0, 1}, {0, 1}, {0, 1}

const SlabCase kSlabCases[] = {
    // Contacts along the direction of travel.
    {"crosses_the_box", {0, 0, 0}, {2, 0, 0}, BOX_B, true},
    {"ends_on_the_entry_face", {0, 0, 0}, {1, 0, 0}, BOX_B, true},
    {"stops_just_short_of_the_entry_face", {0, 0, 0}, {kBelow1, 0, 0}, BOX_B, false},
    {"starts_on_the_exit_face_and_leaves", {3, 0, 0}, {4, 0, 0}, BOX_B, true},
    {"starts_on_the_entry_face_moving_away", {1, 0, 0}, {0, 0, 0}, BOX_B, true},
    {"starts_just_past_the_exit_face", {kAbove3, 0, 0}, {4, 0, 0}, BOX_B, false},
    {"lies_wholly_before_the_box", {-2, 0, 0}, {-1, 0, 0}, BOX_B, false},
    {"lies_wholly_past_the_box", {4, 0, 0}, {5, 0, 0}, BOX_B, false},
    {"runs_inside_the_box", {1.5, 0, 0}, {2.5, 0.5, 0.5}, BOX_B, true},
    // Grazing: an edge or a corner touched counts.
    {"grazes_an_edge", {0, 2, 0}, {2, 0, 0}, BOX_B, true},
    {"grazes_a_corner", {0, 2, 2}, {2, 0, 0}, BOX_B, true},
    {"leaves_one_slab_before_it_enters_the_other", {0, 0.2, 0}, {2, 2.2, 0}, BOX_B, false},
    {"ends_before_the_corner", {0, 2.5, 0}, {1.25, 1.25, 0}, BOX_B, false},
    // No movement on y: the start decides against that slab.
    {"flat_just_above_the_slab", {0, kAbove1, 0}, {2, kAbove1, 0}, BOX_B, false},
    {"flat_just_below_the_slab", {0, kBelowMinus1, 0}, {2, kBelowMinus1, 0}, BOX_B, false},
    {"flat_far_outside_the_slab", {0, 1e300, 0}, {2, 1e300, 0}, BOX_B, false},
    {"flat_inside_the_slab_crossing", {0, 0.5, 0}, {2, 0.5, 0}, BOX_B, true},
    {"flat_inside_the_slab_missing_on_x", {4, 0.5, 0}, {5, 0.5, 0}, BOX_B, false},
    {"flat_on_the_smaller_bound", {0, -1, 0}, {2, -1, 0}, BOX_B, true},
    {"flat_on_the_larger_bound_starting_outside", {0, 1, 0}, {2, 1, 0}, BOX_B, false},
    {"flat_on_the_larger_bound_starting_inside", {2, 1, 0}, {4, 1, 0}, BOX_B, true},
    {"flat_on_the_larger_bound_ending_outside", {2, 1, 0}, {0, 1, 0}, BOX_B, true},
    // A negative zero direction is replaced by the positive substitute too:
    // start on the larger y bound, outside on x, so not met.
    {"negative_zero_direction_on_the_larger_bound", {0, 0, 0}, {2, -0.0, 0}, {1, 3}, {-1, 0},
     {-1, 1}, false},
    {"negative_zero_start_on_the_smaller_bound", {0, -0.0, 0}, {2, 0, 0}, {1, 3}, {0, 1},
     {-1, 1}, true},
    // The face-plane pair in the unit box.
    {"in_the_plane_of_the_smaller_z_face", {-1, 0.5, 0}, {2, 0.5, 0}, UNIT_BOX, true},
    {"in_the_plane_of_the_larger_z_face", {-1, 0.5, 1}, {2, 0.5, 1}, UNIT_BOX, false},
    // Zero-length segments: a point.
    {"point_inside", {2, 0, 0}, {2, 0, 0}, BOX_B, true},
    {"point_on_the_smaller_x_face", {1, 0, 0}, {1, 0, 0}, BOX_B, true},
    {"point_on_the_larger_x_face", {3, 0, 0}, {3, 0, 0}, BOX_B, true},
    {"point_on_the_larger_corner", {3, 1, 1}, {3, 1, 1}, BOX_B, true},
    {"point_on_the_smaller_corner", {1, -1, -1}, {1, -1, -1}, BOX_B, true},
    {"point_just_outside", {kAbove3, 0, 0}, {kAbove3, 0, 0}, BOX_B, false},
    {"point_just_inside", {kBelow3, 0, 0}, {kBelow3, 0, 0}, BOX_B, true},
    {"point_outside", {0, 0, 0}, {0, 0, 0}, BOX_B, false},
    // Zero thickness on x.
    {"crosses_a_zero_thickness_box", {0, 0, 0}, {4, 0, 0}, {2, 2}, {-1, 1}, {-1, 1}, true},
    {"ends_on_a_zero_thickness_box", {0, 0, 0}, {2, 0, 0}, {2, 2}, {-1, 1}, {-1, 1}, true},
    {"crosses_its_plane_outside_y", {0, 2, 0}, {4, 2, 0}, {2, 2}, {-1, 1}, {-1, 1}, false},
    {"in_its_plane_starting_inside", {2, 0, 0}, {2, 2, 0}, {2, 2}, {-1, 1}, {-1, 1}, true},
    {"in_its_plane_starting_outside", {2, -2, 0}, {2, 2, 0}, {2, 2}, {-1, 1}, {-1, 1}, false},
    // NaN coordinates leave their axis out of the decision.
    {"nan_y_decided_by_x", {0, kNaN, 0}, {2, kNaN, 0}, BOX_B, true},
    {"nan_y_ignores_a_far_y_slab", {0, kNaN, 0}, {2, kNaN, 0}, {1, 3}, {5, 6}, {-1, 1}, true},
    {"nan_y_missing_on_x", {4, kNaN, 0}, {5, kNaN, 0}, BOX_B, false},
    // NaN on x, the first axis visited: y alone must still rule the box out.
    {"nan_x_short_of_the_y_slab", {kNaN, -5, 0}, {kNaN, -4, 0}, BOX_B, false},
    {"nan_x_past_the_y_slab", {kNaN, 4, 0}, {kNaN, 5, 0}, BOX_B, false},
    {"nan_only_in_the_end_point", {0, 0, 0}, {2, kNaN, 0}, {1, 3}, {5, 6}, {-1, 1}, true},
    {"nan_everywhere", {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {10, 11}, {10, 11}, {10, 11},
     true},
};

#undef BOX_B

class SlabTest : public ::testing::TestWithParam<SlabCase> {};

TEST_P(SlabTest, MeetsAsGiven)
{
    const SlabCase &c = GetParam();
    EXPECT_EQ(intersects(c.p, c.q, c.x, c.y, c.z), c.meets);
}

// Writing every interval as (upper, lower) gives the same answer.
TEST_P(SlabTest, ReversedIntervalsGiveTheSameAnswer)
{
    const SlabCase &c = GetParam();
    const double x[2] = {c.x[1], c.x[0]}, y[2] = {c.y[1], c.y[0]}, z[2] = {c.z[1], c.z[0]};
    EXPECT_EQ(intersects(c.p, c.q, x, y, z), c.meets);
}

// The kernel only reads what it is given.
TEST_P(SlabTest, LeavesItsInputsAlone)
{
    const SlabCase &c = GetParam();
    double values[12];
    memcpy(values, c.p, sizeof c.p);
    memcpy(values + 3, c.q, sizeof c.q);
    memcpy(values + 6, c.x, sizeof c.x);
    memcpy(values + 8, c.y, sizeof c.y);
    memcpy(values + 10, c.z, sizeof c.z);
    double before[12];
    memcpy(before, values, sizeof values);
    intersects(values, values + 3, values + 6, values + 8, values + 10);
    EXPECT_EQ(memcmp(before, values, sizeof values), 0);
}

INSTANTIATE_TEST_SUITE_P(Contacts, SlabTest, ::testing::ValuesIn(kSlabCases),
                         [](const ::testing::TestParamInfo<SlabCase> &info) {
                             return std::string(info.param.name);
                         });

// Interval pointers into larger arrays: only the two doubles at the pointer
// are bounds, points are three consecutive doubles.
TEST(SlabLayout, ReadsPointsAndIntervalsInPlace)
{
    // Box i's x interval at 3i, like the obstacle arrays the entry point sees.
    const double xs[] = {1, 3, 99, 10, 20, 99};
    const double ys[] = {-1, 1, 99, -1, 1, 99};
    const double zs[] = {-1, 1, 99, -1, 1, 99};
    const double points[] = {0, 0, 0, 2, 0, 0, 15, 0, 0};
    EXPECT_TRUE(intersects(points, points + 3, xs, ys, zs));
    EXPECT_FALSE(intersects(points, points + 3, xs + 3, ys + 3, zs + 3));
    EXPECT_TRUE(intersects(points + 3, points + 6, xs + 3, ys + 3, zs + 3));
}

// Ends more than the double range apart on an axis: q - p overflows there.
// The reference is the same slab test on every coordinate divided by 16
// (exact for the normal doubles used here), in long double: no difference
// overflows, and the cases keep well clear of any face, so neither the
// scaling nor a wider mantissa can decide differently.  (Under valgrind long
// double has the precision of double; the scaling alone then keeps the
// range.)  Also gives the margin: how far the decision is from a tie.
struct WideAnswer {
    bool meets;
    long double margin;
};

WideAnswer wideSlabTest(const double *p, const double *q, const double *x, const double *y,
                        const double *z)
{
    const double *const interval[3] = {x, y, z};
    const long double s = 0.0625L;
    long double maxEntry = -kLargest, minExit = kLargest;
    for (int axis = 0; axis < 3; ++axis) {
        const long double lo = interval[axis][0] * s, hi = interval[axis][1] * s;
        const long double from = p[axis] * s;
        long double d = q[axis] * s - from;
        if (d == 0)
            d = 2.2250738585072014e-308;
        long double entry = (lo - from) / d, exit = (hi - from) / d;
        if (entry > exit) {
            const long double t = entry;
            entry = exit;
            exit = t;
        }
        maxEntry = entry > maxEntry ? entry : maxEntry;
        minExit = exit < minExit ? exit : minExit;
    }
    WideAnswer a;
    a.meets = maxEntry <= minExit && maxEntry <= 1 && minExit >= 0;
    a.margin = fminl(fminl(fabsl(maxEntry - minExit), fabsl(maxEntry - 1)), fabsl(minExit));
    return a;
}

const double kHuge = 1.5e308;

const SlabCase kOverflowCases[] = {
    // Through the origin, corner of the unit box: met.
    {"diagonal_through_the_unit_box_corner", {-kHuge, -0.5e308, 0}, {kHuge, 0.5e308, 0}, UNIT_BOX, true},
    {"diagonal_through_a_box_about_the_origin", {-kHuge, -0.5e308, 0}, {kHuge, 0.5e308, 0},
     {-1, 1}, {-1, 1}, {-1, 1}, true},
    {"both_axes_overflow_through_the_middle", {-kHuge, -kHuge, -kHuge}, {kHuge, kHuge, kHuge},
     {-1e300, 1e300}, {-1e300, 1e300}, {-1e300, 1e300}, true},
    // At x in [1e307, 2e307] the segment's y is about 2/3 of x: far above [1, 2].
    {"passes_a_box_beside_it", {-kHuge, -1e308, 0}, {kHuge, 1e308, 0}, {1e307, 2e307}, {1, 2},
     {-1, 1}, false},
    {"passes_the_unit_box_on_a_parallel_line", {-kHuge, 1e300, 0}, {kHuge, 1e300, 0}, UNIT_BOX, false},
    {"runs_along_inside_a_slab", {-kHuge, 0.5, 0.5}, {kHuge, 0.5, 0.5}, UNIT_BOX, true},
    {"stops_short_of_a_far_box", {-kHuge, 0, 0}, {1e308, 0, 0}, {1.2e308, 1.7e308}, {-1, 1}, {-1, 1},
     false},
    {"reaches_into_a_far_box", {-kHuge, 0, 0}, {1.6e308, 0, 0}, {1.2e308, 1.7e308}, {-1, 1}, {-1, 1},
     true},
    {"reversed_direction_through_the_origin", {kHuge, 0.5e308, 0}, {-kHuge, -0.5e308, 0},
     {-1, 1}, {-1, 1}, {-1, 1}, true},
    {"largest_doubles_apart_through_the_origin", {-kLargest, -kLargest, 0}, {kLargest, kLargest, 0},
     {-1, 1}, {-1, 1}, {-1, 1}, true},
    {"largest_doubles_apart_beside_the_origin", {-kLargest, -kLargest, 0}, {kLargest, kLargest, 0},
     {-1, 1}, {2e307, 3e307}, {-1, 1}, false},
};

#undef UNIT_BOX

class OverflowSlabTest : public ::testing::TestWithParam<SlabCase> {};

TEST_P(OverflowSlabTest, DecidesAsTheWideTest)
{
    const SlabCase &c = GetParam();
    const WideAnswer wide = wideSlabTest(c.p, c.q, c.x, c.y, c.z);
    ASSERT_EQ(wide.meets, c.meets) << "the case itself is wrong";
    EXPECT_EQ(intersects(c.p, c.q, c.x, c.y, c.z), c.meets);
    const double x[2] = {c.x[1], c.x[0]}, y[2] = {c.y[1], c.y[0]}, z[2] = {c.z[1], c.z[0]};
    EXPECT_EQ(intersects(c.p, c.q, x, y, z), c.meets);
    EXPECT_EQ(intersects(c.q, c.p, c.x, c.y, c.z), c.meets);
}

INSTANTIATE_TEST_SUITE_P(QMinusPOverflows, OverflowSlabTest, ::testing::ValuesIn(kOverflowCases),
                         [](const ::testing::TestParamInfo<SlabCase> &info) {
                             return std::string(info.param.name);
                         });

// Random segments whose ends lie more than the double range apart on at
// least one axis, and boxes of every size: the kernel agrees with the wide
// test wherever the wide test is not within 1e-9 of deciding otherwise.
TEST(OverflowSlab, AgreesWithTheWideTestAwayFromFaces)
{
    uint64_t state = 12345;
    const auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0; // [0, 1)
    };
    int decided = 0, overflowing = 0, met = 0;
    for (int n = 0; n < 40000; ++n) {
        double p[3], q[3], box[3][2];
        // Boxes about a point of the segment, shifted by up to twice their
        // size: about as many are met as missed.
        const long double t = next();
        for (int a = 0; a < 3; ++a) {
            const double scale = a == 0 || next() < 0.5 ? kLargest : pow(10.0, 300 * next());
            p[a] = (2 * next() - 1) * scale;
            q[a] = (2 * next() - 1) * scale;
            // In halved units, so that nothing overflows even where long
            // double is no wider than double.
            const long double from = 0.5L * p[a], span = 0.5L * q[a] - from;
            const long double half = (fabsl(span) + 1) * powl(10.0L, -6 * next()) * next();
            const long double centre = from + t * span + (4 * next() - 2) * half;
            const long double lo = 2 * (centre - half), hi = 2 * (centre + half);
            box[a][0] = static_cast<double>(fmaxl(fminl(lo, kLargest), -kLargest));
            box[a][1] = static_cast<double>(fmaxl(fminl(hi, kLargest), -kLargest));
        }
        bool overflows = false;
        for (int a = 0; a < 3; ++a)
            overflows = overflows || isinf(q[a] - p[a]);
        if (!overflows)
            continue;
        ++overflowing;
        const WideAnswer wide = wideSlabTest(p, q, box[0], box[1], box[2]);
        if (wide.margin < 1e-9L)
            continue;
        ++decided;
        met += wide.meets;
        ASSERT_EQ(intersects(p, q, box[0], box[1], box[2]), wide.meets) << "case " << n;
    }
    // Enough cases of both answers to mean something.
    EXPECT_GT(overflowing, 10000);
    EXPECT_GT(decided, 10000);
    EXPECT_GT(met, 1000);
    EXPECT_GT(decided - met, 1000);
}

// Ends 2^1023 or more apart on an axis, or a box bound whose difference
// from p leaves the double range, in every rounding mode: the answers of
// the slab test without an upper exponent limit (rounding_cases.h), with
// the intervals written either way.  Under upward or toward-zero rounding
// q - p of the first case overflows to -DBL_MAX, not -infinity.
class HugeSlabTest : public ::testing::TestWithParam<rounding::HugeCase> {};

TEST_P(HugeSlabTest, AnswersAsWithoutAnExponentLimitInEveryMode)
{
    const rounding::HugeCase &c = GetParam();
    const double x[2] = {c.x[1], c.x[0]}, y[2] = {c.y[1], c.y[0]}, z[2] = {c.z[1], c.z[0]};
    for (int m = 0; m < 4; ++m) {
        bool meets, reversedIntervals;
        {
            rounding::RoundingMode mode(rounding::kModes[m].mode);
            meets = intersects(c.p, c.q, c.x, c.y, c.z);
            reversedIntervals = intersects(c.p, c.q, x, y, z);
        }
        EXPECT_EQ(meets, c.expected(m)) << rounding::kModes[m].name;
        EXPECT_EQ(reversedIntervals, c.expected(m))
            << rounding::kModes[m].name << ", intervals reversed";
    }
}

// The answers above are those of each mode only where the arithmetic
// rounds in it: in every build but the memory-checked one (whose
// emulation rounds to nearest, and which asks for fewer property cases).
TEST(RoundingModes, ArithmeticRoundsInEveryModeOutsideTheMemoryCheck)
{
    if (getenv("RAYEVAL_PROPERTY_CASES") != nullptr)
        GTEST_SKIP() << "the memory-checked run";
    for (int m = 0; m < 4; ++m)
        EXPECT_TRUE(rounding::roundsInMode(m)) << rounding::kModes[m].name;
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, HugeSlabTest, ::testing::ValuesIn(rounding::hugeCases()),
                         [](const ::testing::TestParamInfo<rounding::HugeCase> &info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// getDoubleElement

struct AddressCase {
    const char *name;
    int32_t i, j, k, d1, d2;
    int32_t index;
};

const AddressCase kAddressCases[] = {
    {"origin", 0, 0, 0, 3, 4, 0},
    {"next_row", 1, 0, 0, 3, 4, 1},
    {"next_column", 0, 1, 0, 3, 4, 3},
    {"next_page", 0, 0, 1, 3, 4, 12},
    {"last_of_3x4x5", 2, 3, 4, 3, 4, 59},
    {"result_cell_2_1_of_5x3", 2, 1, 0, 5, 3, 7},
    {"position_of_point_3_column_2_of_3xVxO_V4", 0, 1, 2, 3, 4, 27},
    {"coefficient_of_point_3_column_2_of_O6", 2, 1, 0, 6, 4, 8},
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, LocatesTheElement)
{
    const AddressCase &c = GetParam();
    double data[64];
    for (int n = 0; n < 64; ++n)
        data[n] = n;
    double *element = getDoubleElement(data, c.i, c.j, c.k, c.d1, c.d2);
    EXPECT_EQ(element, data + c.index);
    const double *constData = data;
    EXPECT_EQ(getDoubleElement(constData, c.i, c.j, c.k, c.d1, c.d2), constData + c.index);
    // The reference is writable in place.
    *element = -1;
    EXPECT_EQ(data[c.index], -1);
}

TEST_P(AddressTest, AbsentArrayGivesNull)
{
    const AddressCase &c = GetParam();
    double *none = 0;
    const double *constNone = 0;
    EXPECT_EQ(getDoubleElement(none, c.i, c.j, c.k, c.d1, c.d2), nullptr);
    EXPECT_EQ(getDoubleElement(constNone, c.i, c.j, c.k, c.d1, c.d2), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ColumnMajor, AddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase> &info) {
                             return std::string(info.param.name);
                         });

// Every (i, j, k) of a 3 x 4 x 5 array reaches a distinct element inside it.
TEST(Addressing, CoversA3x4x5ArrayOnce)
{
    double data[60];
    int hits[60] = {0};
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 3; ++i) {
                const double *e = getDoubleElement(data, i, j, k, 3, 4);
                ASSERT_GE(e, data);
                ASSERT_LT(e, data + 60);
                ++hits[e - data];
            }
    for (int n = 0; n < 60; ++n)
        EXPECT_EQ(hits[n], 1) << "element " << n;
}

// ---------------------------------------------------------------------------
// calcDistance

struct DistanceCase {
    const char *name;
    double a[3], b[3];
    double expected;
};

const DistanceCase kDistanceCases[] = {
    {"point_with_itself", {1.5, -2, 7}, {1.5, -2, 7}, 0.0},
    {"one_two_two", {0, 0, 0}, {1, 2, 2}, 3.0},
    {"unit_step_on_x", {1, 0, 0}, {1, 1, 0}, 1.0},
    {"three_four_on_yz", {0, -3, 0}, {0, 0, 4}, 5.0},
    {"infinite_coordinate", {0, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0},
     std::numeric_limits<double>::infinity()},
};

class DistanceTest : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceTest, ExactValue)
{
    const DistanceCase &c = GetParam();
    EXPECT_SAME_BITS(calcDistance(c.a, c.b), c.expected);
    EXPECT_SAME_BITS(calcDistance(c.b, c.a), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Exact, DistanceTest, ::testing::ValuesIn(kDistanceCases),
                         [](const ::testing::TestParamInfo<DistanceCase> &info) {
                             return std::string(info.param.name);
                         });

// The squares are summed as (dx^2 + dy^2) + dz^2: pick components where the
// other groupings round differently, so that the order shows.
TEST(Distance, SumsXAndYFirst)
{
    const double a[3] = {0, 0, 0};
    const double b[3] = {1.0, 1.1e-8, 1.1e-8};
    const double dx = opaque(b[0]), dy = opaque(b[1]), dz = opaque(b[2]);
    const double inOrder = sqrt((dx * dx + dy * dy) + dz * dz);
    const double yzFirst = sqrt(dx * dx + (dy * dy + dz * dz));
    ASSERT_NE(bitsOf(inOrder), bitsOf(yzFirst)) << "the case no longer tells the orders apart";
    EXPECT_SAME_BITS(calcDistance(a, b), inOrder);
}

TEST(Distance, NaNFlowsThrough)
{
    const double a[3] = {0, 0, 0};
    const double b[3] = {1, kNaN, 0};
    EXPECT_TRUE(isnan(calcDistance(a, b)));
}

// ---------------------------------------------------------------------------
// complex_mul

struct ExactProductCase {
    const char *name;
    double aRe, aIm, bRe, bIm;
    double re, im;
};

const ExactProductCase kExactProducts[] = {
    {"one_times_one", 1, 0, 1, 0, 1.0, 0.0},
    {"half_times_half", 0.5, 0, 0.5, 0, 0.25, 0.0},
    {"quarter_times_two", 0.25, 0, 2, 0, 0.5, 0.0},
    {"five_times_three", 5, 0, 3, 0, 15.0, 0.0},
    {"zero_first_factor", 0, 0, 3, 4, 0.0, 0.0},
    {"zero_second_factor", 3, 4, 0, 0, 0.0, 0.0},
    {"negative_zero_first_factor", -0.0, -0.0, 2, 1, 0.0, 0.0},
    {"negative_zero_second_factor", -2, 1, -0.0, 0.0, 0.0, 0.0},
    {"zero_times_nan", 0, 0, kNaN, 0, 0.0, 0.0},
    {"nan_times_zero", kNaN, kNaN, 0, 0, 0.0, 0.0},
};

class ExactProductTest : public ::testing::TestWithParam<ExactProductCase> {};

TEST_P(ExactProductTest, BitForBit)
{
    const ExactProductCase &c = GetParam();
    double re = 7, im = 7;
    complex_mul(&re, &im, opaque(c.aRe), opaque(c.aIm), opaque(c.bRe), opaque(c.bIm));
    EXPECT_SAME_BITS(re, c.re);
    EXPECT_SAME_BITS(im, c.im);
}

INSTANTIATE_TEST_SUITE_P(Polar, ExactProductTest, ::testing::ValuesIn(kExactProducts),
                         [](const ::testing::TestParamInfo<ExactProductCase> &info) {
                             return std::string(info.param.name);
                         });

// Products whose last bits come from the angle route.  The expected value
// is the polar formula evaluated at run time (same library); the bounds are
// what the angle route gives anywhere: an exact real or imaginary unit part
// and a tiny, signed residue where the algebraic product has an exact 0.
struct RoundedProductCase {
    const char *name;
    double aRe, aIm, bRe, bIm;
    // Exact part: 'r' when the real part is exactly exactValue, 'i' when the
    // imaginary part is; the other part lies in [residueLow, residueHigh].
    char exactPart;
    double exactValue;
    double residueLow, residueHigh;
};

const RoundedProductCase kRoundedProducts[] = {
    // pi/2 + pi/2 = pi: -1 and sin(pi) of about +1.2e-16.
    {"i_times_i", 0, 1, 0, 1, 'r', -1.0, 1.0e-16, 1.3e-16},
    // -0 + pi, + pi: 2 pi; cos gives 1, sin about -2.4e-16.
    {"minus_one_squared", -1, 0, -1, 0, 'r', 1.0, -2.5e-16, -2.3e-16},
    // 1 / -0 is -infinity: angle -pi/2 and no half turn for -0.
    {"minus_zero_plus_i_times_one", -0.0, 1, 1, 0, 'i', -1.0, 6.0e-17, 6.2e-17},
};

class RoundedProductTest : public ::testing::TestWithParam<RoundedProductCase> {};

TEST_P(RoundedProductTest, FollowsTheAngleRoute)
{
    const RoundedProductCase &c = GetParam();
    double re, im, expectedRe, expectedIm;
    complex_mul(&re, &im, opaque(c.aRe), opaque(c.aIm), opaque(c.bRe), opaque(c.bIm));
    unit::polarProduct(expectedRe, expectedIm, c.aRe, c.aIm, c.bRe, c.bIm);
    EXPECT_SAME_BITS(re, expectedRe);
    EXPECT_SAME_BITS(im, expectedIm);
    if (c.exactPart == 'r') {
        EXPECT_SAME_BITS(re, c.exactValue);
        EXPECT_GE(im, c.residueLow);
        EXPECT_LE(im, c.residueHigh);
    } else {
        EXPECT_SAME_BITS(im, c.exactValue);
        EXPECT_GE(re, c.residueLow);
        EXPECT_LE(re, c.residueHigh);
    }
}

INSTANTIATE_TEST_SUITE_P(Polar, RoundedProductTest, ::testing::ValuesIn(kRoundedProducts),
                         [](const ::testing::TestParamInfo<RoundedProductCase> &info) {
                             return std::string(info.param.name);
                         });

// (1 + i)^2 by the angle route is not the algebraic 0 + 2i: the real part is
// the residue of cos(pi/2) and the magnitude carries the rounding of
// sqrt(2) * sqrt(2).
TEST(ComplexProduct, IsNotFormedAlgebraically)
{
    double re, im;
    complex_mul(&re, &im, opaque(1), opaque(1), opaque(1), opaque(1));
    EXPECT_NE(re, 0.0);
    EXPECT_GT(re, 0.0);
    EXPECT_LT(re, 1e-15);
    EXPECT_NE(im, 2.0);
    EXPECT_NEAR(im, 2.0, 1e-15);
}

// The running product is multiplied in place: the outputs are the storage
// the first factor was read from.
TEST(ComplexProduct, OutputsMayAliasTheFirstFactor)
{
    const double factors[][4] = {{0.3, -0.7, -1.1, 0.2}, {-2, -3, 0.5, 0.25}, {0, 1, 0, 1}};
    for (const auto &f : factors) {
        double separateRe, separateIm;
        complex_mul(&separateRe, &separateIm, f[0], f[1], f[2], f[3]);
        double cell[2] = {f[0], f[1]};
        complex_mul(&cell[0], &cell[1], cell[0], cell[1], f[2], f[3]);
        EXPECT_SAME_BITS(cell[0], separateRe);
        EXPECT_SAME_BITS(cell[1], separateIm);
    }
}

// Negative real parts add a half turn each; a general product follows the
// angle route bit for bit.
TEST(ComplexProduct, GeneralFactorsFollowThePolarFormula)
{
    const double factors[][4] = {
        {0.3, -0.7, -1.1, 0.2}, {-2, -3, 0.5, 0.25}, {-0.5, 0.5, -0.25, -4}, {1e-3, 7, 2, -1e-3}};
    for (const auto &f : factors) {
        double re, im, expectedRe, expectedIm;
        complex_mul(&re, &im, opaque(f[0]), opaque(f[1]), opaque(f[2]), opaque(f[3]));
        unit::polarProduct(expectedRe, expectedIm, f[0], f[1], f[2], f[3]);
        EXPECT_SAME_BITS(re, expectedRe);
        EXPECT_SAME_BITS(im, expectedIm);
        // And it is the product: close to the algebraic one.
        EXPECT_NEAR(re, f[0] * f[2] - f[1] * f[3], 1e-14);
        EXPECT_NEAR(im, f[0] * f[3] + f[1] * f[2], 1e-14);
    }
}

// Real factors skip the library's atan, cos and sin, whose arguments are
// then +-0 with exact results; the skip must give the bits of the full angle
// route, signs of zero included, with this build's own library.
TEST(ComplexProduct, RealFactorsGiveTheBitsOfTheFullAngleRoute)
{
    const double reals[] = {0.5, -0.5, 3.0, -7.25, 1e-150, -1e150};
    const double zeros[] = {0.0, -0.0};
    for (double aRe : reals)
        for (double aIm : zeros)
            for (double bRe : reals)
                for (double bIm : zeros) {
                    double re, im, expectedRe, expectedIm;
                    complex_mul(&re, &im, opaque(aRe), opaque(aIm), opaque(bRe), opaque(bIm));
                    unit::polarProduct(expectedRe, expectedIm, aRe, aIm, bRe, bIm);
                    EXPECT_SAME_BITS(re, expectedRe) << aRe << " " << aIm << " " << bRe << " " << bIm;
                    EXPECT_SAME_BITS(im, expectedIm) << aRe << " " << aIm << " " << bRe << " " << bIm;
                }
}

TEST(ComplexProduct, NaNFlowsThroughANonZeroProduct)
{
    double re = 0, im = 0;
    complex_mul(&re, &im, opaque(kNaN), opaque(0), opaque(1), opaque(0));
    EXPECT_TRUE(isnan(re));
    EXPECT_TRUE(isnan(im));
}

}  // namespace
