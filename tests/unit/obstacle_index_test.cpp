// The box index: a query answers exactly what testing every box with
// `intersects` answers, for every build of the index and every segment,
// the rounding-sensitive ones above all; the tree's nodes bound their
// boxes; the SSE2 pair test equals its portable definition; the index's
// storage goes back to the host.
#include <fenv.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "host_loader.h"
#include "obstacle_index.h"
#include "rounding_cases.h"
#include "support.h"

namespace {

using rounding::kHuge;
using rounding::kInf;
using rounding::kNaN;
using rounding::ulps;
using scenegen::Random;
using unit::Box;
using unit::BoxLists;
using unit::describe;

std::string describeBox(const Box &b)
{
    return "x {" + describe(b.x[0]) + ", " + describe(b.x[1]) + "}\n    y {" + describe(b.y[0]) +
           ", " + describe(b.y[1]) + "}\n    z {" + describe(b.z[0]) + ", " + describe(b.z[1]) +
           "}";
}

std::string describePoint(const double *p)
{
    return "(" + describe(p[0]) + ",\n     " + describe(p[1]) + ",\n     " + describe(p[2]) + ")";
}

// An index over boxes that this object keeps alive; the index is built on
// construction and handed back on destruction.
class Indexed {
public:
    explicit Indexed(const std::vector<Box> &boxes) : boxes_(boxes), lists_(boxes_)
    {
        const ObstacleSet set = lists_.set();
        buildObstacleIndex(index_, set);
    }
    Indexed(const Indexed &) = delete;
    Indexed &operator=(const Indexed &) = delete;
    ~Indexed() { freeObstacleIndex(index_); }

    ObstacleIndex &index() { return index_; }
    const std::vector<Box> &boxes() const { return boxes_; }
    bool blocked(const double *p, const double *q) { return isSegmentBlocked(index_, p, q); }

    // The first box that meets the segment by the kernel, or -1.
    int firstMet(const double *p, const double *q) const
    {
        for (size_t i = 0; i < boxes_.size(); ++i)
            if (intersects(p, q, boxes_[i].x, boxes_[i].y, boxes_[i].z))
                return static_cast<int>(i);
        return -1;
    }

    // The query against the full scan; on a difference, which segment and
    // which box (the one the kernel meets, when it meets one).
    ::testing::AssertionResult agrees(const double *p, const double *q)
    {
        const int met = firstMet(p, q);
        const bool answer = blocked(p, q);
        if (answer == (met >= 0))
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "index says " << (answer ? "blocked" : "clear") << ", full scan says "
                << (met >= 0 ? "blocked" : "clear") << " (" << boxes_.size() << " boxes)\n  p "
                << describePoint(p) << "\n  q " << describePoint(q);
        if (met >= 0)
            failure << "\n  box " << met << " met: " << describeBox(boxes_[met]);
        return failure;
    }

private:
    std::vector<Box> boxes_;
    BoxLists lists_;
    ObstacleIndex index_;
};

// ---------------------------------------------------------------------------
// Specific cases, each a segment and the boxes an index is built over.

const double kE7 = 1e7;

struct QueryCase {
    const char *name;
    double p[3], q[3];
    std::vector<Box> boxes;
    bool blocked;  // what the kernel says: the case is also a check of the case
};

// Filler boxes far from every case's segment, so that the tree has nodes
// to prune and the box that decides sits somewhere inside it.
std::vector<Box> withFiller(std::vector<Box> boxes, uint32_t filler)
{
    for (uint32_t i = 0; i < filler; ++i) {
        const double c = 1e5 + 37.0 * i;
        boxes.push_back({{c, c + 10}, {c, c + 10}, {-c, -c - 10}});
    }
    std::reverse(boxes.begin(), boxes.end());
    return boxes;
}

std::vector<QueryCase> queryCases()
{
    // A long segment on x from -1e7 + 3 to 30: q - p rounds to a multiple
    // of 2^-29, so a face up to about a nanometre beyond q gives the very
    // same difference, and the box counts as met.
    const double longP[3] = {-kE7 + 3.0, 1.0, 1.0}, longQ[3] = {30.0, 1.0, 1.0};
    const double beyondLong = 30.0 + 9e-10;
    // A short segment at 1e7 + tens of metres: the differences are exact,
    // so one ulp beyond the end is not met.
    const double shortP[3] = {kE7 + 12.5, 4e6 + 3.25, 1e3 + 1.5};
    const double shortQ[3] = {kE7 + 40.75, 4e6 + 3.25, 1e3 + 1.5};
    const double q1 = ulps(shortQ[0], 1);
    const double yBeside = ulps(shortP[1], 1), zBeside = ulps(shortP[2], -2);

    std::vector<QueryCase> cases = {
        {"long_segment_face_a_nanometre_beyond_the_end_is_met",
         {longP[0], longP[1], longP[2]}, {longQ[0], longQ[1], longQ[2]},
         {{{beyondLong, 50.0}, {0, 2}, {0, 2}}}, true},
        {"long_segment_reversed_bounds_face_beyond_the_end",
         {longP[0], longP[1], longP[2]}, {longQ[0], longQ[1], longQ[2]},
         {{{50.0, beyondLong}, {2, 0}, {2, 0}}}, true},
        // Before a start the difference fl(bound - p) is never 0 for a
        // bound other than p, so a face one ulp before the start is missed.
        {"long_segment_face_one_ulp_before_the_start_is_missed",
         {longP[0], longP[1], longP[2]}, {longQ[0], longQ[1], longQ[2]},
         {{{-kE7 - 50.0, ulps(longP[0], -1)}, {0, 2}, {0, 2}}}, false},
        {"long_segment_face_on_the_start_is_met",
         {longP[0], longP[1], longP[2]}, {longQ[0], longQ[1], longQ[2]},
         {{{longP[0], -kE7 - 50.0}, {0, 2}, {0, 2}}}, true},
        {"short_segment_face_on_the_end_is_met",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{shortQ[0], shortQ[0] + 5}, {4e6, 4e6 + 5}, {1e3, 1e3 + 5}}}, true},
        {"short_segment_face_one_ulp_beyond_the_end_is_missed",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{q1, q1 + 5}, {4e6, 4e6 + 5}, {1e3, 1e3 + 5}}}, false},
        {"zero_thickness_plate_on_the_end",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{shortQ[0], shortQ[0]}, {4e6, 4e6 + 5}, {1e3, 1e3 + 5}}}, true},
        {"zero_thickness_plate_one_ulp_beyond",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{q1, q1}, {4e6, 4e6 + 5}, {1e3, 1e3 + 5}}}, false},
        // y and z do not move: the face exactly on the line counts, one ulp
        // to the side does not (the 2^-1022 stand-in direction makes the
        // quotients huge).
        {"axis_parallel_face_on_the_line",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{kE7, kE7 + 100}, {shortP[1], shortP[1] + 1}, {1e3, 1e3 + 5}}}, true},
        {"axis_parallel_face_one_ulp_to_the_side",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{kE7, kE7 + 100}, {yBeside, shortP[1] + 1}, {1e3, 1e3 + 5}}}, false},
        {"axis_parallel_upper_face_two_ulps_below",
         {shortP[0], shortP[1], shortP[2]}, {shortQ[0], shortQ[1], shortQ[2]},
         {{{kE7, kE7 + 100}, {4e6, 4e6 + 5}, {1e3 - 5, zBeside}}}, false},
        // The stand-in direction is positive: a plate exactly on the line
        // of a segment that does not move is met from either side.
        {"zero_length_segment_on_a_plate",
         {1e3, 2e3, 3e3}, {1e3, 2e3, 3e3}, {{{1e3, 1e3}, {1e3, 3e3}, {1e3, 3e3}}}, true},
        {"zero_length_segment_one_ulp_off_a_plate",
         {1e3, 2e3, 3e3}, {1e3, 2e3, 3e3}, {{{ulps(1e3, 1), ulps(1e3, 1)}, {1e3, 3e3}, {1e3, 3e3}}},
         false},
        // Bounds whose difference from p overflows: the index must not
        // take them into its quotients.
        {"huge_bounds_around_the_segment", {-1e308, 0, 0}, {1e308, 0, 0},
         {{{-kHuge, kHuge}, {-1, 1}, {-1, 1}}}, true},
        {"huge_bound_far_side", {-1e308, 0, 0}, {0, 0, 0}, {{{kHuge, 1e308}, {-1, 1}, {-1, 1}}},
         false},
        {"segment_of_huge_coordinates", {-kHuge, 0.5, 0.5}, {kHuge, 0.5, 0.5},
         {{{0, 1}, {0, 1}, {0, 1}}}, true},
        // NaN and infinite bounds and coordinates.
        {"infinite_box_around_everything", {1, 2, 3}, {4, 5, 6},
         {{{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}}}, true},
        {"nan_bound_leaves_its_axis_out", {0, 0, 0}, {10, 0, 0},
         {{{kNaN, 5}, {-1, 1}, {-1, 1}}}, true},
        {"nan_bound_box_beside_the_segment", {0, 0, 0}, {10, 0, 0},
         {{{2, 3}, {kNaN, 5}, {4, 5}}}, false},
        {"nan_start", {kNaN, 0, 0}, {10, 0, 0}, {{{2, 3}, {-1, 1}, {-1, 1}}}, true},
        // An infinite direction makes every quotient of a finite bound 0.
        {"infinite_end", {0, 0, 0}, {kInf, 0, 0}, {{{2, 3}, {-1, 1}, {-1, 1}}}, true},
        {"infinite_end_box_beside", {0, 0, 0}, {kInf, 0, 0}, {{{2, 3}, {1, 2}, {-1, 1}}}, false},
        {"infinite_end_box_at_the_start", {0, 0, 0}, {kInf, 0, 0}, {{{-1, 0}, {-1, 1}, {-1, 1}}},
         true},
        // Subnormal bounds: the exit quotient fl(b / d) of a far face a
        // subnormal step before the start underflows to -0, which the slab
        // test does not count as below 0, so the kernel meets the box.
        {"far_face_a_subnormal_before_the_start", {0, 0, 0}, {10, 0, 0},
         {{{-1, -4.9e-324}, {-1, 1}, {-1, 1}}}, true},
        {"far_face_a_subnormal_before_the_start_moving_down", {0, 0, 0}, {-10, 0, 0},
         {{{4.9e-324, 1}, {-1, 1}, {-1, 1}}}, true},
    };
    return cases;
}

struct QueryParam {
    const QueryCase *c;
    uint32_t filler;
};

const std::vector<QueryCase> &allQueryCases()
{
    static const std::vector<QueryCase> cases = queryCases();
    return cases;
}

std::vector<QueryParam> queryParams()
{
    std::vector<QueryParam> params;
    for (const QueryCase &c : allQueryCases())
        for (uint32_t filler : {0u, 1u, 4u, 9u, 200u})
            params.push_back({&c, filler});
    return params;
}

void PrintTo(const QueryParam &p, std::ostream *os) { *os << p.c->name << " among " << p.filler; }

class IndexQueryTest : public ::testing::TestWithParam<QueryParam> {};

TEST_P(IndexQueryTest, AnswersAsTheKernel)
{
    const QueryCase &c = *GetParam().c;
    ASSERT_EQ(c.boxes.size(), 1u);
    ASSERT_EQ(intersects(c.p, c.q, c.boxes[0].x, c.boxes[0].y, c.boxes[0].z), c.blocked)
        << "the case itself";
    Indexed indexed(withFiller(c.boxes, GetParam().filler));
    ASSERT_EQ(indexed.firstMet(c.p, c.q) >= 0, c.blocked) << "a filler box meets the segment";
    EXPECT_TRUE(indexed.agrees(c.p, c.q));
    // Again, now that the index may remember a blocker, and reversed.
    EXPECT_TRUE(indexed.agrees(c.p, c.q));
    EXPECT_TRUE(indexed.agrees(c.q, c.p));
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexQueryTest, ::testing::ValuesIn(queryParams()),
                         [](const ::testing::TestParamInfo<QueryParam> &info) {
                             return std::string(info.param.c->name) + "_filler_" +
                                    std::to_string(info.param.filler);
                         });

// ---------------------------------------------------------------------------
// Random and adversarial segments against random and adversarial builds.

// Segments for one build: random ones through the boxes' region, ones
// placed against single boxes by the rounding-sensitive generator (so that
// faces lie ulps beyond their ends), and a few with special coordinates.
void randomSegment(Random &rnd, const std::vector<Box> &boxes, double *p, double *q)
{
    const uint32_t kind = rnd.below(10);
    if (kind < 3 || boxes.empty()) {
        rounding::segment(rnd, p, q);
    } else if (kind < 8) {
        // Ends on the faces, edges and corners of a box, or ulps off them.
        const Box &b = boxes[rnd.below(static_cast<uint32_t>(boxes.size()))];
        const double *iv[3] = {b.x, b.y, b.z};
        for (int a = 0; a < 3; ++a) {
            const double bound = iv[a][rnd.below(2)];
            const double other = iv[a][rnd.below(2)];
            const double finite = isfinite(bound) ? bound : 0.0;
            p[a] = rnd.chance(50) ? rounding::beyond(rnd, finite, rnd.chance(50) ? 1 : -1)
                                  : finite + rounding::part(rnd);
            q[a] = rnd.chance(25) ? p[a]
                   : rnd.chance(50) ? rounding::beyond(rnd, isfinite(other) ? other : 0.0,
                                                       rnd.chance(50) ? 1 : -1)
                                    : p[a] + rounding::part(rnd) * (rnd.chance(20) ? 1e5 : 1.0);
        }
    } else {
        rounding::segment(rnd, p, q);
        double *ends[2] = {p, q};
        ends[rnd.below(2)][rnd.below(3)] = rounding::special(rnd);
    }
}

// Boxes for one build.  family 0: rounding-sensitive boxes against random
// segments; 1: the same with special bounds among them; 2: all boxes
// identical; 3: tiny and subnormal bounds around 0.
std::vector<Box> randomBoxes(Random &rnd, uint32_t count, int family)
{
    std::vector<Box> boxes(count);
    for (uint32_t i = 0; i < count; ++i) {
        Box &b = boxes[i];
        if (family == 2 && i > 0) {
            b = boxes[0];
            continue;
        }
        double p[3], q[3];
        rounding::segment(rnd, p, q);
        if (family == 3) {
            for (int a = 0; a < 3; ++a) {
                p[a] = rnd.range(-3, 3) * 4.9e-324;
                q[a] = rnd.chance(30) ? p[a] : rnd.range(-3, 3) * (rnd.chance(50) ? 4.9e-324 : 1.0);
            }
        }
        double x[2], y[2], z[2];
        rounding::boxAgainst(rnd, p, q, x, y, z);
        if (family == 1)
            rounding::spoil(rnd, x, y, z, 25);
        memcpy(b.x, x, sizeof x);
        memcpy(b.y, y, sizeof y);
        memcpy(b.z, z, sizeof z);
    }
    return boxes;
}

uint32_t segmentsPerBuild()
{
    // The memory-checked 32-bit run asks for fewer property scenes; ask for
    // fewer segments then as well.
    const char *env = getenv("RAYEVAL_PROPERTY_CASES");
    return env ? 150 : 600;
}

struct BuildParam {
    const char *name;
    uint32_t count;
    int family;
};

const BuildParam kBuilds[] = {
    {"empty", 0, 0},          {"one", 1, 0},           {"two", 2, 0},
    {"three", 3, 0},          {"five", 5, 0},          {"nine", 9, 0},
    {"many", 200, 0},         {"very_many", 2000, 0},  {"one_special", 1, 1},
    {"five_special", 5, 1},   {"many_special", 200, 1}, {"two_identical", 2, 2},
    {"five_identical", 5, 2}, {"many_identical", 300, 2}, {"subnormal", 7, 3},
    {"many_subnormal", 150, 3},
};

void PrintTo(const BuildParam &p, std::ostream *os) { *os << p.name; }

class IndexBuildTest : public ::testing::TestWithParam<BuildParam> {};

TEST_P(IndexBuildTest, EverySegmentAnsweredAsByTheFullScan)
{
    const BuildParam &build = GetParam();
    uint32_t blocked = 0, mismatches = 0;
    const uint32_t builds = build.count > 1000 ? 2 : 6;
    for (uint32_t seed = 0; seed < builds; ++seed) {
        Random rnd((static_cast<uint64_t>(build.count) << 40) ^ (uint64_t(build.family) << 32) ^ seed);
        Indexed indexed(randomBoxes(rnd, build.count, build.family));
        for (uint32_t s = 0; s < segmentsPerBuild(); ++s) {
            double p[3], q[3];
            randomSegment(rnd, indexed.boxes(), p, q);
            const ::testing::AssertionResult same = indexed.agrees(p, q);
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << "build seed " << seed << ", segment " << s << ": "
                              << same.message();
            blocked += indexed.firstMet(p, q) >= 0;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The segments reach the boxes, or the comparison says little.
    if (build.count > 0) {
        EXPECT_GT(blocked, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, IndexBuildTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildParam> &info) {
                             return std::string(info.param.name);
                         });

// The rounding-sensitive generator does reach the cases where rounding
// decides: faces placed a few ulps or up to a nanometre beyond an end are
// met now and then and missed now and then, and the index agrees on all.
TEST(IndexRounding, FacesJustBeyondAnEndAreDecidedAsByTheKernel)
{
    uint32_t met = 0, missed = 0, mismatches = 0;
    Random rnd(0x9e37);
    for (uint32_t i = 0; i < 8 * segmentsPerBuild(); ++i) {
        double p[3], q[3];
        rounding::segment(rnd, p, q);
        std::vector<Box> boxes(1);
        rounding::boxAgainst(rnd, p, q, boxes[0].x, boxes[0].y, boxes[0].z);
        // One box alone, and the same box among others where the tree
        // must find it.
        Indexed alone(boxes);
        Indexed among(withFiller(boxes, 12));
        const bool kernel = alone.firstMet(p, q) >= 0;
        (kernel ? met : missed) += 1;
        for (Indexed *ix : {&alone, &among}) {
            const ::testing::AssertionResult same = ix->agrees(p, q);
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << "case " << i << ": " << same.message();
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(met, 0u);
    EXPECT_GT(missed, 0u);
}

// ---------------------------------------------------------------------------
// What the index holds.

std::tuple<double, double, double, double, double, double> minMax(const Box &b)
{
    return std::make_tuple(std::min(b.x[0], b.x[1]), std::max(b.x[0], b.x[1]),
                           std::min(b.y[0], b.y[1]), std::max(b.y[0], b.y[1]),
                           std::min(b.z[0], b.z[1]), std::max(b.z[0], b.z[1]));
}

bool isFiniteBox(const Box &b)
{
    const double v[6] = {b.x[0], b.x[1], b.y[0], b.y[1], b.z[0], b.z[1]};
    return std::all_of(v, v + 6, [](double d) { return isfinite(d) != 0; });
}

// Walks the tree from the root: every node is reached once, every lane
// bounds (smallest lower, largest upper) everything below it, the leaves
// cover the tree-order boxes once each.
class TreeCheck {
public:
    explicit TreeCheck(const ObstacleIndex &index)
        : index_(index), nodeSeen_(index.nodeCount, 0), boxSeen_(index.boxCount, 0)
    {
    }

    ::testing::AssertionResult run()
    {
        if (index_.boxCount == 0)
            return ::testing::AssertionSuccess();
        if (index_.nodeCount == 0) {
            if (index_.boxCount > OBSTACLE_LEAF_SIZE)
                return ::testing::AssertionFailure()
                       << index_.boxCount << " boxes in one leaf of at most " << OBSTACLE_LEAF_SIZE;
            markLeaf(0, index_.boxCount);
        } else {
            double lo[3], hi[3];
            if (!node(0, 0, lo, hi))
                return failure_;
        }
        for (uint32_t n = 0; n < index_.nodeCount; ++n)
            if (nodeSeen_[n] != 1)
                return ::testing::AssertionFailure() << "node " << n << " reached " << int(nodeSeen_[n])
                                                     << " times";
        for (uint32_t b = 0; b < index_.boxCount; ++b)
            if (boxSeen_[b] != 1)
                return ::testing::AssertionFailure() << "tree box " << b << " in "
                                                     << int(boxSeen_[b]) << " leaves";
        return ::testing::AssertionSuccess();
    }

private:
    void markLeaf(uint32_t first, uint32_t count)
    {
        for (uint32_t b = first; b < first + count && b < index_.boxCount; ++b)
            ++boxSeen_[b];
    }

    // Bounds of everything below node n into lo, hi; false on a fault.
    bool node(uint32_t n, int depth, double *lo, double *hi)
    {
        if (n >= index_.nodeCount || depth >= 16 || nodeSeen_[n]++ != 0) {
            failure_ = ::testing::AssertionFailure()
                       << "node " << n << " out of range, revisited or too deep (" << depth << ")";
            return false;
        }
        const ObstacleNode &node = index_.nodes[n];
        bool any = false;
        for (int c = 0; c < OBSTACLE_NODE_LANES; ++c) {
            if (node.first[c] == OBSTACLE_EMPTY_LANE) {
                // An empty lane holds nothing and can never be met.
                for (int a = 0; a < 3; ++a)
                    if (!(node.lower[a][c] > node.upper[a][c])) {
                        failure_ = ::testing::AssertionFailure()
                                   << "node " << n << " empty lane " << c << " has bounds";
                        return false;
                    }
                continue;
            }
            double clo[3], chi[3];
            if (node.count[c] != 0) {
                const uint32_t first = node.first[c], count = node.count[c];
                if (count > OBSTACLE_LEAF_SIZE || first + count > index_.boxCount) {
                    failure_ = ::testing::AssertionFailure()
                               << "node " << n << " lane " << c << ": leaf of " << count
                               << " boxes from " << first << " of " << index_.boxCount;
                    return false;
                }
                markLeaf(first, count);
                for (int a = 0; a < 3; ++a) {
                    clo[a] = index_.lower[a][first];
                    chi[a] = index_.upper[a][first];
                    for (uint32_t b = first; b < first + count; ++b) {
                        clo[a] = std::min(clo[a], index_.lower[a][b]);
                        chi[a] = std::max(chi[a], index_.upper[a][b]);
                    }
                }
            } else if (!this->node(node.first[c], depth + 1, clo, chi)) {
                return false;
            }
            for (int a = 0; a < 3; ++a) {
                if (!(node.lower[a][c] <= clo[a]) || !(node.upper[a][c] >= chi[a])) {
                    failure_ = ::testing::AssertionFailure()
                               << "node " << n << " lane " << c << " axis " << a << ": ["
                               << describe(node.lower[a][c]) << ", " << describe(node.upper[a][c])
                               << "] does not hold [" << describe(clo[a]) << ", "
                               << describe(chi[a]) << "]";
                    return false;
                }
                lo[a] = !any ? clo[a] : std::min(lo[a], clo[a]);
                hi[a] = !any ? chi[a] : std::max(hi[a], chi[a]);
            }
            any = true;
        }
        if (!any) {
            failure_ = ::testing::AssertionFailure() << "node " << n << " has no child";
            return false;
        }
        return true;
    }

    const ObstacleIndex &index_;
    std::vector<uint8_t> nodeSeen_, boxSeen_;
    ::testing::AssertionResult failure_ = ::testing::AssertionSuccess();
};

TEST_P(IndexBuildTest, TreeHoldsEveryFiniteBoxAndNodesBoundTheirBoxes)
{
    const BuildParam &build = GetParam();
    Random rnd((static_cast<uint64_t>(build.count) << 40) ^ (uint64_t(build.family) << 32) ^ 77);
    const std::vector<Box> boxes = randomBoxes(rnd, build.count, build.family);
    Indexed indexed(boxes);
    const ObstacleIndex &index = indexed.index();

    // Finite boxes go to the tree as (smallest, largest) bound per axis;
    // the others stay the caller's references.
    std::vector<std::tuple<double, double, double, double, double, double>> expected, held;
    uint32_t others = 0;
    for (const Box &b : boxes) {
        if (isFiniteBox(b))
            expected.push_back(minMax(b));
        else
            ++others;
    }
    ASSERT_EQ(index.all.count, build.count);
    ASSERT_EQ(index.boxCount, expected.size());
    ASSERT_EQ(index.otherCount, others);
    for (uint32_t i = 0; i < index.otherCount; ++i) {
        bool found = false;
        for (const Box &b : indexed.boxes())
            found = found || (index.otherX[i] != nullptr && index.otherX[i] == b.x &&
                              index.otherY[i] == b.y && index.otherZ[i] == b.z);
        EXPECT_TRUE(found) << "other box " << i << " is no box of the set";
    }
    for (uint32_t i = 0; i < index.boxCount; ++i)
        held.push_back(std::make_tuple(index.lower[0][i], index.upper[0][i], index.lower[1][i],
                                       index.upper[1][i], index.lower[2][i], index.upper[2][i]));
    std::sort(expected.begin(), expected.end());
    std::sort(held.begin(), held.end());
    EXPECT_TRUE(expected == held) << "the tree's boxes are not the set's finite boxes";

    if (index.boxCount > 0) {
        for (int a = 0; a < 3; ++a) {
            // The scene bounds are the extremes, and the pad repeats the
            // last box, so that a pair test past the end meets a real box.
            double lo = index.lower[a][0], hi = index.upper[a][0];
            for (uint32_t i = 0; i < index.boxCount; ++i) {
                lo = std::min(lo, index.lower[a][i]);
                hi = std::max(hi, index.upper[a][i]);
            }
            EXPECT_SAME_BITS(index.sceneLower[a], lo);
            EXPECT_SAME_BITS(index.sceneUpper[a], hi);
            EXPECT_SAME_BITS(index.lower[a][index.boxCount], index.lower[a][index.boxCount - 1]);
            EXPECT_SAME_BITS(index.upper[a][index.boxCount], index.upper[a][index.boxCount - 1]);
        }
    }
    EXPECT_TRUE(TreeCheck(index).run());
}

// The arrays of the index lie in one host block: its doubles and nodes
// must be aligned for their type wherever the host's block starts.
TEST_P(IndexBuildTest, ArraysAreAlignedForTheirTypes)
{
    const BuildParam &build = GetParam();
    Random rnd(build.count * 31u + static_cast<uint32_t>(build.family));
    Indexed indexed(randomBoxes(rnd, build.count, build.family));
    const ObstacleIndex &index = indexed.index();
    if (index.storage == nullptr)
        return;
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(index.lower[a]) % alignof(double), 0u) << "axis " << a;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(index.upper[a]) % alignof(double), 0u) << "axis " << a;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(index.nodes) % alignof(ObstacleNode), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(index.otherX) % alignof(const double *), 0u);
}

// ---------------------------------------------------------------------------
// Storage

TEST(IndexStorage, BuildTakesAtMostOneBlockAndFreeReturnsIt)
{
    for (uint32_t count : {0u, 1u, 2u, 5u, 200u}) {
        Random rnd(count);
        const std::vector<Box> boxes = randomBoxes(rnd, count, 1);
        BoxLists lists(boxes);
        const size_t before = hostLiveBlockCount();
        ObstacleIndex index;
        buildObstacleIndex(index, lists.set());
        EXPECT_EQ(hostLiveBlockCount(), before + (count == 0 ? 0 : 1)) << count << " boxes";
        freeObstacleIndex(index);
        EXPECT_EQ(hostLiveBlockCount(), before) << count << " boxes";
        EXPECT_EQ(index.storage, nullptr);
        freeObstacleIndex(index);  // a second free is harmless
        EXPECT_EQ(hostLiveBlockCount(), before);
    }
}

TEST(IndexStorage, BuildOnlyReadsTheSet)
{
    Random rnd(5);
    const std::vector<Box> boxes = randomBoxes(rnd, 40, 1);
    std::vector<Box> copy = boxes;
    BoxLists lists(copy);
    const BoxLists listsBefore = lists;
    ObstacleIndex index;
    buildObstacleIndex(index, lists.set());
    freeObstacleIndex(index);
    EXPECT_EQ(memcmp(copy.data(), boxes.data(), boxes.size() * sizeof(Box)), 0);
    EXPECT_TRUE(lists.x == listsBefore.x && lists.y == listsBefore.y && lists.z == listsBefore.z);
}

// ---------------------------------------------------------------------------
// The pair test: the SSE2 form against the portable definition, on the
// rounding-sensitive boxes and segments that the tree takes (finite
// everything, every bound minus p finite).

// The AVX form runs only where the processor has it; elsewhere
// slabTestPairAvx is the portable form and the comparison is trivially met.
TEST(PairTest, SimdFormsEqualThePortableFormBitForBit)
{
    if (!obstacleIndexHasSse2())
        GTEST_SKIP() << "this build has the portable pair test only";
    uint32_t mismatches = 0, met = 0, cases = 0;
    for (int family : {0, 2, 3}) {
        Random rnd(0x5eed0000u + static_cast<uint32_t>(family));
        for (uint32_t i = 0; i < 4 * segmentsPerBuild(); ++i) {
            const std::vector<Box> boxes = randomBoxes(rnd, 2, family);
            double p[3], q[3], d[3];
            randomSegment(rnd, boxes, p, q);
            bool takes = true;
            double lowerLanes[3][2], upperLanes[3][2];
            for (int a = 0; a < 3; ++a) {
                d[a] = q[a] - p[a];
                if (d[a] == 0.0)
                    d[a] = kZeroDirection;
                takes = takes && isfinite(p[a]) && isfinite(q[a]) && isfinite(d[a]);
                for (int lane = 0; lane < 2; ++lane) {
                    const double *iv = a == 0 ? boxes[lane].x : a == 1 ? boxes[lane].y : boxes[lane].z;
                    lowerLanes[a][lane] = std::min(iv[0], iv[1]);
                    upperLanes[a][lane] = std::max(iv[0], iv[1]);
                    takes = takes && isfinite(iv[0]) && isfinite(iv[1]) &&
                            isfinite(lowerLanes[a][lane] - p[a]) &&
                            isfinite(upperLanes[a][lane] - p[a]);
                }
            }
            if (!takes)
                continue;
            const double *lower[3] = {lowerLanes[0], lowerLanes[1], lowerLanes[2]};
            const double *upper[3] = {upperLanes[0], upperLanes[1], upperLanes[2]};
            const unsigned portable = slabTestPairPortable(p, d, lower, upper);
            const unsigned sse2 = slabTestPairSse2(p, d, lower, upper);
            const unsigned avx = slabTestPairAvx(p, d, lower, upper);
            ++cases;
            met += portable != 0;
            if ((portable != sse2 || portable != avx) && ++mismatches <= 3)
                ADD_FAILURE() << "family " << family << ", case " << i << ": portable " << portable
                              << ", SSE2 " << sse2 << ", AVX " << avx << "\n  p "
                              << describePoint(p) << "\n  q " << describePoint(q) << "\n  box 0 "
                              << describeBox(boxes[0]) << "\n  box 1 " << describeBox(boxes[1]);
            // The portable form is the kernel on each box.
            for (int lane = 0; lane < 2; ++lane) {
                const bool kernel = intersects(p, q, boxes[lane].x, boxes[lane].y, boxes[lane].z);
                if (kernel != (((portable >> lane) & 1u) != 0) && ++mismatches <= 3)
                    ADD_FAILURE() << "portable lane " << lane << " differs from the kernel, case "
                                  << i;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(cases, 0u);
    EXPECT_GT(met, 0u);
}

// The subnormal far face on its own: the SSE2 form rejects by the sign of
// fl(far - p) where the slab test sees the quotient underflow to -0.
TEST(PairTest, ExitQuotientUnderflowingToZero)
{
    const double p[3] = {0, 0, 0};
    const double d[3] = {10, kZeroDirection, kZeroDirection};
    const double lowerLanes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const double upperLanes[3][2] = {{-4.9e-324, 1}, {1, 1}, {1, 1}};
    const double *lower[3] = {lowerLanes[0], lowerLanes[1], lowerLanes[2]};
    const double *upper[3] = {upperLanes[0], upperLanes[1], upperLanes[2]};
    EXPECT_EQ(slabTestPairPortable(p, d, lower, upper), 3u);
    EXPECT_EQ(slabTestPairSse2(p, d, lower, upper), 3u);
    EXPECT_EQ(slabTestPairAvx(p, d, lower, upper), 3u);
}

// ---------------------------------------------------------------------------
// The rounding mode the caller runs in: the kernel's quotients round in
// that mode, and the index must still answer as the kernel does.  Under
// rounding down, fl(a / d) for a one ulp above d gives exactly 1, which
// the slab test accepts as an entry at the end.

using rounding::RoundingMode;

TEST(IndexRoundingMode, DirectedRoundingAnswersAsTheKernel)
{
    const double p[3] = {0, 0, 0}, q[3] = {1.5, 0, 0};
    const double face = ulps(1.5, 1);
    const std::vector<Box> beyondEnd = {{{face, 3}, {-1, 1}, {-1, 1}}};
    for (const rounding::Mode &m : rounding::kModes) {
        SCOPED_TRACE(m.name);
        for (uint32_t filler : {0u, 9u}) {
            Indexed indexed(withFiller(beyondEnd, filler));
            RoundingMode mode(m.mode);
            const double pp[3] = {unit::opaque(p[0]), unit::opaque(p[1]), unit::opaque(p[2])};
            const double qq[3] = {unit::opaque(q[0]), unit::opaque(q[1]), unit::opaque(q[2])};
            EXPECT_TRUE(indexed.agrees(pp, qq)) << "filler " << filler;
        }
        // And the random rounding-sensitive cases.
        Random rnd(0xd0e5);
        uint32_t mismatches = 0;
        for (uint32_t i = 0; i < segmentsPerBuild(); ++i) {
            double a[3], b[3];
            rounding::segment(rnd, a, b);
            std::vector<Box> boxes(1);
            rounding::boxAgainst(rnd, a, b, boxes[0].x, boxes[0].y, boxes[0].z);
            Indexed indexed(withFiller(boxes, 5));
            RoundingMode mode(m.mode);
            const ::testing::AssertionResult same = indexed.agrees(a, b);
            if (!same && ++mismatches <= 2)
                ADD_FAILURE() << "case " << i << ": " << same.message();
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// ---------------------------------------------------------------------------
// The flat screen (up to OBSTACLE_FLAT_SCREEN_BOXES finite boxes).

// Segments for the screen's limits: the rounding-sensitive ones, segments
// that do not move or are one ulp long, around zero and subnormal, and of
// moderate but huge coordinates.
void screenSegment(Random &rnd, double *p, double *q)
{
    rounding::segment(rnd, p, q);
    const uint32_t kind = rnd.below(6);
    for (int a = 0; a < 3; ++a) {
        if (kind == 1)
            q[a] = ulps(p[a], rnd.range(-2, 2));
        else if (kind == 2)
            p[a] = rnd.range(-2, 2) * 4.9e-324, q[a] = rnd.chance(50) ? p[a] : -p[a];
        else if (kind == 3)
            p[a] *= 0x1p990, q[a] *= 0x1p990;
    }
}

// A box that a limit screens out must be one the kernel misses: on the
// limit's axis the box lies one ulp (or a subnormal step) beyond it, on the
// other axes it reaches far around the segment, so that this axis alone
// decides.  The margin is also held to what the screen promises: at most
// 2^-19 of the coordinates plus 2^-999 beyond the segment, so that the
// screen does screen.
TEST(FlatScreen, WhatALimitScreensOutTheKernelMisses)
{
    Random rnd(0xf1a7);
    uint32_t checked = 0, mismatches = 0, dropped = 0;
    for (uint32_t i = 0; i < 20 * segmentsPerBuild(); ++i) {
        double p[3], q[3], lo[3], hi[3], loAvx[3], hiAvx[3];
        screenSegment(rnd, p, q);
        flatScreenLimits(p, q, lo, hi, false);
        flatScreenLimits(p, q, loAvx, hiAvx, true);
        for (int a = 0; a < 3; ++a) {
            EXPECT_SAME_BITS(loAvx[a], lo[a]) << "axis " << a << ", the AVX form";
            EXPECT_SAME_BITS(hiAvx[a], hi[a]) << "axis " << a << ", the AVX form";
        }
        for (int a = 0; a < 3; ++a) {
            const double reach = (fabs(p[a]) + fabs(q[a])) * 0x1p-19 + 0x1p-999;
            for (int side = 0; side < 2; ++side) {
                const double limit = side ? hi[a] : lo[a];
                if (!isfinite(limit)) {
                    ++dropped;
                    continue;
                }
                EXPECT_LE(side ? limit - std::max(p[a], q[a]) : std::min(p[a], q[a]) - limit, reach)
                    << "axis " << a << (side ? " hi " : " lo ") << describe(limit);
                const double face = side ? nextafter(limit, kInf) : nextafter(limit, -kInf);
                Box b;
                double *iv[3] = {b.x, b.y, b.z};
                for (int o = 0; o < 3; ++o) {
                    iv[o][0] = std::min(p[o], q[o]) - 1.0 - fabs(p[o]);
                    iv[o][1] = std::max(p[o], q[o]) + 1.0 + fabs(q[o]);
                }
                iv[a][0] = side ? face : face - 1.0 - fabs(face);
                iv[a][1] = side ? face + 1.0 + fabs(face) : face;
                ++checked;
                if (intersects(p, q, b.x, b.y, b.z) && ++mismatches <= 3)
                    ADD_FAILURE() << "axis " << a << (side ? ", above hi" : ", below lo")
                                  << " met by the kernel\n  p " << describePoint(p) << "\n  q "
                                  << describePoint(q) << "\n  box " << describeBox(b);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(checked, 50 * segmentsPerBuild());
    // A limit is dropped only where its rejection fails, which these
    // margins never let happen for finite coordinates of this size.
    EXPECT_EQ(dropped, 0u);
}

// The flat screen, in its AVX and its SSE2 form (limits and comparisons),
// against the tree and the full scan over the same boxes, on the
// adversarial segments: boxes of every family, up to the largest count
// screened flat.
TEST(FlatScreen, AnswersAsTheTreeAndTheKernel)
{
    const uint32_t counts[] = {5, 9, 17, OBSTACLE_FLAT_SCREEN_BOXES};
    uint32_t mismatches = 0, blocked = 0, segments = 0;
    for (uint32_t count : counts)
        for (int family = 0; family < 4; ++family)
            for (uint32_t seed = 0; seed < 3; ++seed) {
                Random rnd((uint64_t(count) << 36) ^ (uint64_t(family) << 28) ^ seed ^ 0xf1a70000ull);
                Indexed indexed(randomBoxes(rnd, count, family));
                ObstacleIndex &index = indexed.index();
                if (index.boxCount == 0)
                    continue;
                ASSERT_TRUE(index.flat || !obstacleIndexHasSse2());
                const bool avx = index.useAvx;
                for (uint32_t s = 0; s < segmentsPerBuild() / 2; ++s) {
                    double p[3], q[3];
                    randomSegment(rnd, indexed.boxes(), p, q);
                    const bool kernel = indexed.firstMet(p, q) >= 0;
                    bool answers[3];
                    index.useAvx = avx;
                    answers[0] = indexed.blocked(p, q);
                    index.useAvx = false;
                    answers[1] = indexed.blocked(p, q);
                    index.flat = false;
                    answers[2] = indexed.blocked(p, q);
                    index.flat = obstacleIndexHasSse2();
                    ++segments;
                    blocked += kernel;
                    for (int form = 0; form < 3; ++form)
                        if (answers[form] != kernel && ++mismatches <= 3)
                            ADD_FAILURE() << (form == 0 ? "flat screen" : form == 1 ? "SSE2 flat screen" : "tree")
                                          << " says " << (answers[form] ? "blocked" : "clear")
                                          << ", the kernel not (" << count << " boxes, family "
                                          << family << ")\n  p " << describePoint(p) << "\n  q "
                                          << describePoint(q);
                }
            }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(blocked, segments / 20);
    EXPECT_LT(blocked, segments - segments / 20);
}

// One box more than the flat screen takes goes to the tree.
TEST(FlatScreen, TakesUpToItsCountOfFiniteBoxes)
{
    Random rnd(0xf1a8);
    std::vector<Box> boxes = randomBoxes(rnd, OBSTACLE_FLAT_SCREEN_BOXES + 1, 0);
    {
        Indexed indexed(boxes);
        EXPECT_FALSE(indexed.index().flat);
    }
    // A box with an infinite bound is not one of the finite ones.
    boxes.back().x[0] = -kInf;
    Indexed indexed(boxes);
    EXPECT_EQ(indexed.index().boxCount, static_cast<uint32_t>(OBSTACLE_FLAT_SCREEN_BOXES));
    EXPECT_EQ(indexed.index().flat, obstacleIndexHasSse2());
}

// ---------------------------------------------------------------------------
// screenSegments: a batch of segments in one call, answered segment by
// segment as isSegmentBlocked and as the kernel over every box answer, in
// the form this processor runs (AVX where it has it) and in the SSE2 form.

// Segments whose ends are separate heap blocks, so that the memory-checked
// build sees a read past a segment's three coordinates.
class SegmentList {
public:
    void add(const double *p, const double *q)
    {
        points_.emplace_back(p, p + 3);
        points_.emplace_back(q, q + 3);
    }
    void addRandom(Random &rnd, const std::vector<Box> &boxes)
    {
        double p[3], q[3];
        if (rnd.chance(75))
            randomSegment(rnd, boxes, p, q);
        else
            screenSegment(rnd, p, q);
        add(p, q);
    }
    uint32_t size() const { return static_cast<uint32_t>(points_.size() / 2); }
    const double *from(uint32_t k) const { return points_[2 * k].data(); }
    const double *to(uint32_t k) const { return points_[2 * k + 1].data(); }

private:
    std::vector<std::vector<double>> points_;
};

// Segments a flat screen takes: every end at most 2^1021 in magnitude.
bool screenedFlat(const double *p, const double *q)
{
    for (int a = 0; a < 3; ++a)
        if (!(fabs(p[a]) <= 0x1p1021 && fabs(q[a]) <= 0x1p1021))
            return false;
    return true;
}

// Screens segments [first, first + n) of the list in one call per form and
// compares every answer with isSegmentBlocked's and the kernel's; the
// answers past n must stay as they were.  Adds to *flat the segments a
// flat index took in the batch, to *blocked those the kernel blocks.
::testing::AssertionResult batchAgrees(Indexed &indexed, const SegmentList &segments,
                                       uint32_t first, uint32_t n, uint32_t *flat = nullptr,
                                       uint32_t *blocked = nullptr)
{
    ObstacleIndex &index = indexed.index();
    const bool avx = index.useAvx;
    std::vector<const double *> from, to;
    for (uint32_t k = first; k < first + n; ++k) {
        from.push_back(segments.from(k));
        to.push_back(segments.to(k));
    }
    const uint8_t untouched = 0xa5;
    std::vector<uint8_t> answers[2];
    const char *const formName[2] = {avx ? "AVX" : "SSE2", "SSE2"};
    for (int form = 0; form < 2; ++form) {
        answers[form].assign(n + 8, untouched);
        index.useAvx = form == 0 ? avx : false;
        screenSegments(index, from.data(), to.data(), n, answers[form].data());
    }
    index.useAvx = avx;
    for (int form = 0; form < 2; ++form)
        for (uint32_t k = n; k < n + 8; ++k)
            if (answers[form][k] != untouched)
                return ::testing::AssertionFailure()
                       << formName[form] << " form wrote answer " << k << " of a batch of " << n;
    for (uint32_t k = 0; k < n; ++k) {
        const bool kernel = indexed.firstMet(from[k], to[k]) >= 0;
        const bool single = indexed.blocked(from[k], to[k]);
        if (flat && index.flat && index.moderate && index.otherCount == 0 &&
            screenedFlat(from[k], to[k]))
            ++*flat;
        if (blocked)
            *blocked += kernel;
        for (int form = 0; form < 2; ++form) {
            const uint8_t a = answers[form][k];
            if (a == (kernel ? 1 : 0) && single == kernel)
                continue;
            return ::testing::AssertionFailure()
                   << formName[form] << " form says " << int(a) << ", isSegmentBlocked "
                   << single << ", the kernel " << kernel << " for segment " << k
                   << " of a batch of " << n << " (" << indexed.boxes().size()
                   << " boxes)\n  p " << describePoint(from[k]) << "\n  q "
                   << describePoint(to[k]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Every build of kBuilds (flat, tree, with special bounds, identical and
// subnormal boxes) and flat builds of every family up to the largest
// count screened flat, with a last cluster of four boxes full or not:
// batches of every size from 1 to 64, of random segments mixing those the
// flat screen takes with NaN, infinite and immoderate ones.
struct BatchBuild {
    uint32_t count;
    int family;
};

std::vector<BatchBuild> batchBuilds()
{
    std::vector<BatchBuild> builds;
    for (const BuildParam &b : kBuilds)
        if (b.count <= 300)
            builds.push_back({b.count, b.family});
    for (uint32_t count : {4u, 8u, 16u, 17u, 30u, 31u, uint32_t(OBSTACLE_FLAT_SCREEN_BOXES)})
        for (int family = 0; family < 4; ++family)
            builds.push_back({count, family});
    return builds;
}

TEST(ScreenSegments, BatchesOfEverySizeAnswerAsOneByOne)
{
    uint32_t mismatches = 0, flat = 0, segments = 0, blocked = 0;
    for (const BatchBuild &build : batchBuilds())
        for (uint32_t seed = 0; seed < 2; ++seed) {
            Random rnd((uint64_t(build.count) << 36) ^ (uint64_t(build.family) << 28) ^ seed ^
                       0xba7c0000ull);
            Indexed indexed(randomBoxes(rnd, build.count, build.family));
            SegmentList list;
            const uint32_t sizes = segmentsPerBuild() > 200 ? 64 : 24;
            for (uint32_t n = 1; n <= sizes; ++n) {
                const uint32_t first = list.size();
                for (uint32_t k = 0; k < n; ++k)
                    list.addRandom(rnd, indexed.boxes());
                segments += n;
                const ::testing::AssertionResult same =
                    batchAgrees(indexed, list, first, n, &flat, &blocked);
                if (!same && ++mismatches <= 3)
                    ADD_FAILURE() << build.count << " boxes, family " << build.family
                                  << ", seed " << seed << ": " << same.message();
            }
        }
    EXPECT_EQ(mismatches, 0u);
    // The flat screen took most segments, and not all of them; the
    // segments reach the boxes.
    EXPECT_GT(flat, segments / 4);
    EXPECT_LT(flat, segments);
    EXPECT_GT(blocked, segments / 20);
    EXPECT_LT(blocked, segments - segments / 20);
}

// Each of the specific cases above (faces on and an ulp beyond the ends,
// touching, zero thickness, axes that do not move, huge, NaN and infinite
// bounds and ends), forwards and reversed, in every lane of batches of
// several sizes among random segments: no lane, no pair of a full or a
// partly filled register, answers otherwise than one by one.
TEST(ScreenSegments, EveryCaseInEveryLane)
{
    uint32_t mismatches = 0, batches = 0;
    for (const QueryCase &c : allQueryCases())
        for (uint32_t filler : {0u, 1u, 4u, 9u, 31u, 200u}) {
            Indexed indexed(withFiller(c.boxes, filler));
            Random rnd(batches);
            for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 63u, 64u})
                for (uint32_t at = 0; at < n; ++at) {
                    if (n > 9 && at % 5 != 0 && at + 4 < n)
                        continue;  // the edges of the big batches, and lanes of each kind
                    SegmentList list;
                    for (uint32_t k = 0; k < n; ++k) {
                        if (k == at)
                            list.add(c.p, c.q);
                        else if (k == (at + 1) % n)
                            list.add(c.q, c.p);
                        else
                            list.addRandom(rnd, indexed.boxes());
                    }
                    ++batches;
                    const ::testing::AssertionResult same = batchAgrees(indexed, list, 0, n);
                    if (!same && ++mismatches <= 3)
                        ADD_FAILURE() << c.name << " among " << filler << ", lane " << at
                                      << ": " << same.message();
                }
        }
    EXPECT_EQ(mismatches, 0u);
}

// An empty batch writes nothing, and more than a batch is taken a batch
// at a time.
TEST(ScreenSegments, EmptyAndOversizedBatches)
{
    Random rnd(0xba7d);
    for (uint32_t count : {0u, 9u, 200u}) {
        Indexed indexed(randomBoxes(rnd, count, 0));
        SegmentList list;
        for (uint32_t k = 0; k < 3 * OBSTACLE_SCREEN_BATCH + 5; ++k)
            list.addRandom(rnd, indexed.boxes());
        EXPECT_TRUE(batchAgrees(indexed, list, 0, 0)) << count << " boxes";
        EXPECT_TRUE(batchAgrees(indexed, list, 0, list.size())) << count << " boxes";
    }
}

// Under every rounding mode: sixteen segments, each with a box placed
// against it by the rounding-sensitive generator (faces ulps beyond an
// end), in one flat index, screened in batches with the same segments
// reversed and random ones.
TEST(ScreenSegments, DirectedRoundingAnswersAsTheKernel)
{
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        Random rnd(0xd0e6 + static_cast<uint32_t>(mode));
        uint32_t mismatches = 0;
        for (uint32_t build = 0; build < segmentsPerBuild() / 10; ++build) {
            std::vector<Box> boxes(16);
            SegmentList list;
            for (Box &b : boxes) {
                double p[3], q[3];
                rounding::segment(rnd, p, q);
                rounding::boxAgainst(rnd, p, q, b.x, b.y, b.z);
                list.add(p, q);
                list.add(q, p);
            }
            Indexed indexed(boxes);
            for (uint32_t k = 0; k < 32; ++k)
                list.addRandom(rnd, boxes);
            RoundingMode rounding(mode);
            const ::testing::AssertionResult same =
                batchAgrees(indexed, list, 0, list.size());
            if (!same && ++mismatches <= 2)
                ADD_FAILURE() << "build " << build << ": " << same.message();
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace

namespace {

// Segments whose line in x and y passes within a few ulps of a box's
// vertical edge, on the outer side (the footprint on one side of the line
// but for that corner), at the z of the box or just above it: the pair
// test meets or misses such a box by rounding alone, which is where the
// band's margin must keep every box it meets.  Coordinates around 0, a
// kilometre and 10^6 away, near the band's range and beyond it (no band),
// and at a scale of 2^-900, under every rounding mode, in batches with
// random segments and filler boxes.
TEST(ScreenSegments, LinesGrazingAFootprintCornerAnswerAsTheKernel)
{
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const double scales[] = {1.0, 1.0, 1.0, 0x1p-900};
    const double offsets[] = {0.0, 1000.0, 1.0e6, 0x1p499, 0x1p501};
    uint32_t met = 0, missed = 0;
    for (int mode : modes)
        for (double offset : offsets)
            for (double scale : scales) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << ", offset " << offset
                                                  << ", scale " << scale);
                Random rnd(0xed6e ^ static_cast<uint32_t>(mode) ^
                           static_cast<uint64_t>(offset) ^ static_cast<uint64_t>(1.0 / scale));
                // Every batch is built under round to nearest, and screened
                // under the mode.
                std::vector<Box> boxes(16);
                SegmentList list;
                for (Box &b : boxes) {
                    const double x0 = offset + rnd.uniform(-50, 50) * scale;
                    const double y0 = offset + rnd.uniform(-50, 50) * scale;
                    const double w = rnd.uniform(1, 8) * scale, d = rnd.uniform(1, 8) * scale;
                    b.x[0] = x0;
                    b.x[1] = x0 + w;
                    b.y[0] = y0 + d;  // written with the upper bound first
                    b.y[1] = y0;
                    b.z[0] = 0.0;
                    b.z[1] = rnd.uniform(2, 15);
                    // A corner, and a direction along which the footprint
                    // lies on one side of the line through it.
                    const int cx = static_cast<int>(rnd.below(2)), cy = static_cast<int>(rnd.below(2));
                    const double corner[2] = {cx ? x0 + w : x0, cy ? y0 + d : y0};
                    const double a = rnd.uniform(0.1, 1), c = rnd.uniform(0.1, 1);
                    // Outward normal (sx, sy) of the corner; the line runs
                    // along (sy, -sx) scaled by the two draws.
                    const double sx = cx ? 1 : -1, sy = cy ? 1 : -1;
                    const double dir[2] = {a * sy, -c * sx};
                    const double before = rnd.uniform(5, 80) * scale;
                    const double after = rnd.uniform(5, 80) * scale;
                    const double z = rnd.chance(50) ? rnd.uniform(0, b.z[1]) : b.z[1];
                    double p[3] = {corner[0] - before * dir[0], corner[1] - before * dir[1], z};
                    double q[3] = {corner[0] + after * dir[0], corner[1] + after * dir[1],
                                   rnd.chance(50) ? z : rnd.uniform(0, 20)};
                    for (int axis = 0; axis < 2; ++axis) {
                        p[axis] = ulps(p[axis], static_cast<int>(rnd.below(7)) - 3);
                        q[axis] = ulps(q[axis], static_cast<int>(rnd.below(7)) - 3);
                    }
                    list.add(p, q);
                    list.add(q, p);
                }
                Indexed indexed(boxes);
                for (uint32_t k = 0; k < 16; ++k)
                    list.addRandom(rnd, boxes);
                uint32_t blocked = 0;
                RoundingMode rounding(mode);
                EXPECT_TRUE(batchAgrees(indexed, list, 0, list.size(), nullptr, &blocked));
                met += blocked;
                missed += list.size() - blocked;
            }
    // Both answers come up among the grazing lines.
    EXPECT_GT(met, 200u);
    EXPECT_GT(missed, 200u);
}

}  // namespace

namespace {

// The segments of rounding_cases.h whose ends lie 2^1023 or more apart, or
// from whose start a box bound lies beyond the double range, each with its
// box among filler boxes (one leaf, the flat screen, the tree), in every
// rounding mode: the kernel gives the case's answer, and every form of the
// index gives the kernel's: isSegmentBlocked with the flat screen in its
// AVX and SSE2 forms and with the tree, and screenSegments in both forms,
// the segment forwards and reversed among random ones.  Under upward or
// toward-zero rounding q - p of the first case overflows to -DBL_MAX,
// which the index must not take for a direction.
TEST(IndexRoundingMode, HugeSpansAnswerAsTheKernelInEveryMode)
{
    uint32_t mismatches = 0, seed = 0;
    for (const rounding::HugeCase &c : rounding::hugeCases())
        for (uint32_t filler : {0u, 1u, 4u, 9u, 31u, 200u}) {
            Box box;
            memcpy(box.x, c.x, sizeof box.x);
            memcpy(box.y, c.y, sizeof box.y);
            memcpy(box.z, c.z, sizeof box.z);
            Indexed indexed(withFiller({box}, filler));
            ObstacleIndex &index = indexed.index();
            const bool avx = index.useAvx, flat = index.flat;
            Random rnd(0x4a9e0000u + seed++);
            SegmentList list;
            list.add(c.p, c.q);
            list.add(c.q, c.p);
            for (uint32_t k = 0; k < 6; ++k)
                list.addRandom(rnd, indexed.boxes());
            for (int m = 0; m < 4; ++m) {
                bool kernel, forms[3];
                ::testing::AssertionResult batch = ::testing::AssertionSuccess();
                {
                    RoundingMode mode(rounding::kModes[m].mode);
                    kernel = indexed.firstMet(c.p, c.q) >= 0;
                    forms[0] = indexed.blocked(c.p, c.q);
                    index.useAvx = false;
                    forms[1] = indexed.blocked(c.p, c.q);
                    index.flat = false;
                    forms[2] = indexed.blocked(c.p, c.q);
                    index.useAvx = avx;
                    index.flat = flat;
                    batch = batchAgrees(indexed, list, 0, list.size());
                }
                static const char *const formNames[3] = {"the index as built", "its SSE2 form",
                                                         "the tree"};
                bool same = kernel == c.expected(m) && batch;
                for (int f = 0; f < 3; ++f)
                    same = same && forms[f] == kernel;
                if (same || ++mismatches > 3)
                    continue;
                ADD_FAILURE() << c.name << " among " << filler << ", " << rounding::kModes[m].name
                              << ": the case says " << c.expected(m) << ", the kernel " << kernel
                              << "; " << formNames[0] << " " << forms[0] << ", " << formNames[1]
                              << " " << forms[1] << ", " << formNames[2] << " " << forms[2]
                              << (batch ? "" : "; screenSegments: ") << batch.message();
            }
        }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
