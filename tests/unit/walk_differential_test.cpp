// The walks against the straightforward walk kept as the oracle, bit for
// bit: every cell's length and both coefficient planes, and the shapes and
// classes of both results.  The scenes are the property generator's and
// the rounding-sensitive ones (realistic offsets, faces ulps beyond the
// ends of the segments the walks take, up to 200 boxes).  Then the cap on
// the walk's working memory: whatever it leaves out, the bits stay, and no
// block outlives the call.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "host_loader.h"
#include "obstacle_index.h"
#include "rounding_cases.h"
#include "scene_generator.h"
#include "support.h"

namespace {

using scenegen::Scene;
using unit::HasShape;
using unit::Results;
using unit::SameResults;

// A generated scene as a request, over storage of its own: the table in
// the scene's width, and obstacle lists that only this request reorders.
class SceneRequest {
public:
    explicit SceneRequest(const Scene &s) : s_(s)
    {
        bytes_.assign(s.table.begin(), s.table.end());
        words_ = s.table;
        const uint32_t n = s.withObstacles ? s.boxes : 0;
        for (uint32_t b = 0; b < n; ++b) {
            x_.push_back(&s.bx[3 * b]);
            y_.push_back(&s.by[3 * b]);
            z_.push_back(&s.bz[3 * b]);
        }
    }

    EvaluationRequest request()
    {
        EvaluationRequest r;
        r.paths = s_.table.empty() ? nullptr
                  : s_.eightBit    ? static_cast<const void *>(bytes_.data())
                                   : static_cast<const void *>(words_.data());
        r.rows = s_.rows;
        r.columns = s_.columns;
        r.isThreeDimensional = s_.pages != 0;
        r.isEightBit = s_.eightBit;
        r.pointCount = s_.O;
        r.positions = s_.positions.empty() ? nullptr : s_.positions.data();
        r.coefficientsRe = s_.coefRe.empty() ? nullptr : s_.coefRe.data();
        r.coefficientsIm = s_.complexCoefficients ? s_.coefIm.data() : nullptr;
        r.starts = s_.starts.empty() ? nullptr : s_.starts.data();
        r.ends = s_.ends.empty() ? nullptr : s_.ends.data();
        r.requestedClass = s_.requestedClass;
        r.sceneColumnCount = s_.V;
        r.selectionCount = s_.selectionCount();
        r.selection = s_.selection.empty() ? nullptr : s_.selection.data();
        r.obstacles.count = static_cast<uint32_t>(x_.size());
        r.obstacles.xIntervals = x_.empty() ? nullptr : x_.data();
        r.obstacles.yIntervals = y_.empty() ? nullptr : y_.data();
        r.obstacles.zIntervals = z_.empty() ? nullptr : z_.data();
        return r;
    }

private:
    const Scene &s_;
    std::vector<uint8_t> bytes_;
    std::vector<uint16_t> words_;
    std::vector<const double *> x_, y_, z_;
};

std::string describe(const char *generator, uint64_t seed, const Scene &s)
{
    char text[240];
    snprintf(text, sizeof text,
             "%s seed %llu: O=%u V=%u table %ux%u%s%u %s, S=%u, %u boxes, %s coefficients",
             generator, static_cast<unsigned long long>(seed), s.O, s.V, s.rows, s.columns,
             s.pages ? "x" : " (2-D) pages ", s.pages ? s.pages : 1,
             s.eightBit ? "uint8" : "uint16", s.selectionCount(),
             s.withObstacles ? s.boxes : 0, s.complexCoefficients ? "complex" : "real");
    return text;
}

uint32_t sceneCount()
{
    // The memory-checked 32-bit run sets this lower than the default.
    const char *env = getenv("RAYEVAL_PROPERTY_CASES");
    return env ? static_cast<uint32_t>(strtoul(env, nullptr, 10)) / 2 : 800;
}

// What one scene's cells came to, so that a generator that stops
// producing blocked or completed walks is noticed.
struct Tally {
    uint32_t scenes = 0, cells = 0, blocked = 0, completed = 0;
    void add(const Results &r)
    {
        ++scenes;
        for (size_t k = 0; k < r.columns(); ++k)
            for (size_t i = 0; i < r.rows(); ++i) {
                ++cells;
                const bool zero = r.re(i, k) == 0.0 && r.im(i, k) == 0.0;
                blocked += zero;
                completed += !zero;
            }
    }
};

// Bit for bit, except that two NaNs may differ in sign.  A NaN that an
// infinite coefficient makes along a path (infinity times zero, then
// carried through the next products) takes its sign from the order in
// which the compiler hands the operands to the processor and from the
// library's NaN handling: it differs between the oracle and the module in
// the 32-bit and the sanitizer builds, with or without screening ahead.
::testing::AssertionResult sameUpToNanSign(const Results &a, const Results &b)
{
    for (size_t k = 0; k < a.columns(); ++k)
        for (size_t i = 0; i < a.rows(); ++i) {
            const double pairs[3][2] = {{a.length(i, k), b.length(i, k)},
                                        {a.re(i, k), b.re(i, k)},
                                        {a.im(i, k), b.im(i, k)}};
            static const char *const names[3] = {"length", "real part", "imaginary part"};
            for (int p = 0; p < 3; ++p)
                if (unit::bitsOf(pairs[p][0]) != unit::bitsOf(pairs[p][1]) &&
                    !(isnan(pairs[p][0]) && isnan(pairs[p][1])))
                    return ::testing::AssertionFailure()
                           << names[p] << " of cell (" << i << ", " << k << ") differs: "
                           << unit::describe(pairs[p][0]) << " and "
                           << unit::describe(pairs[p][1]);
        }
    return ::testing::AssertionSuccess();
}

// One scene through both walks: the walk under test on its own lists, the
// oracle on lists of its own, since each screening may reorder them.
::testing::AssertionResult sameAsOracle(const Scene &s, Tally *tally = nullptr,
                                        bool anyNanSign = false)
{
    SceneRequest mine(s), oracles(s);
    const size_t blocksBefore = hostLiveBlockCount();
    const Results got = unit::evaluate(mine.request());
    if (hostLiveBlockCount() != blocksBefore)
        return ::testing::AssertionFailure()
               << hostLiveBlockCount() - blocksBefore << " working blocks outlived the call";
    const Results expected = unit::evaluateStraightforward(oracles.request());
    const ::testing::AssertionResult shape = HasShape(got, expected.rows(), expected.columns());
    if (!shape)
        return shape;
    if (tally)
        tally->add(expected);
    return anyNanSign ? sameUpToNanSign(got, expected) : SameResults(got, expected);
}

TEST(WalkDifferential, PropertyGeneratorScenes)
{
    Tally tally;
    scenegen::SceneOptions options;
    for (uint32_t i = 0; i < sceneCount(); ++i) {
        const uint64_t seed = 0xd1ff000000ull + i;
        // Every fourth scene with many boxes, so that the tree is built.
        options.maxBoxes = i % 4 == 3 ? 60 : 6;
        const Scene s = scenegen::randomScene(seed, options);
        ASSERT_TRUE(sameAsOracle(s, &tally)) << describe("property", seed, s);
    }
    printf("property scenes: %u, cells %u, blocked or zero %u, completed %u\n", tally.scenes,
           tally.cells, tally.blocked, tally.completed);
    EXPECT_GT(tally.blocked, 0u);
    EXPECT_GT(tally.completed, 0u);
}

TEST(WalkDifferential, RoundingSensitiveScenes)
{
    Tally tally;
    uint32_t treeScenes = 0;
    for (uint32_t i = 0; i < sceneCount(); ++i) {
        const uint64_t seed = 0x40000000ull + i;
        const Scene s = rounding::roundingScene(seed);
        treeScenes += s.withObstacles && s.boxes > OBSTACLE_LEAF_SIZE;
        ASSERT_TRUE(sameAsOracle(s, &tally)) << describe("rounding", seed, s);
    }
    printf("rounding scenes: %u (%u with a tree), cells %u, blocked or zero %u, completed %u\n",
           tally.scenes, treeScenes, tally.cells, tally.blocked, tally.completed);
    EXPECT_GT(tally.blocked, tally.cells / 20);
    EXPECT_GT(tally.completed, tally.cells / 20);
    EXPECT_GT(treeScenes, sceneCount() / 2);
}

// count boxes in the 100 m cube the scenes' points fill, each side up to
// `size` long: few and small enough that most paths stay open somewhere.
void addRandomBoxes(Scene &s, scenegen::Random &rnd, uint32_t count, double size)
{
    s.withObstacles = count != 0;
    s.boxes = count;
    for (uint32_t b = 0; b < count; ++b) {
        std::vector<double> *lists[3] = {&s.bx, &s.by, &s.bz};
        for (int a = 0; a < 3; ++a) {
            const double lo = rnd.uniform(0.0, 100.0);
            lists[a]->insert(lists[a]->end(), {lo, lo + rnd.uniform(0.0, size), 0.0});
        }
    }
}

// Screening ahead of the products (evaluation.cpp, walkBatch): scenes
// where it runs (enough rows for the point table, boxes between the
// points) and where its bound decides.  Coefficient magnitudes just above
// and just below 2^-7, tiny ones whose products reach 0 a few points in
// (where a later blocked segment must not count: the path stopped at the
// zero), zero, NaN, infinite and huge ones; all just above 2^-7, where
// paths of more than about 70 points reach 0; paths of up to 103 points,
// so that both sides of the 64-point bound are walked; paths that come
// back to their first point.
Scene aheadScene(uint64_t seed)
{
    scenegen::Random rnd(seed);
    Scene s;
    s.O = 24;
    s.V = 2;
    s.complexCoefficients = rnd.chance(75);
    const uint32_t family = rnd.below(5);
    for (uint32_t i = 0; i < s.O * s.V; ++i) {
        double magnitude = rnd.uniform(0.05, 0.95);
        const uint32_t kind = rnd.below(100);
        if (family == 1 && kind < 40)
            magnitude = rnd.chance(50) ? 0x1p-7 : nextafter(0x1p-7, 0.0);
        else if (family == 2 && kind < 40)
            magnitude = rnd.chance(50) ? 1e-150 : 1e-110;
        else if (family == 3 && kind < 25)
            magnitude = rnd.chance(30) ? 0.0 : rnd.chance(50) ? 1e300 : rounding::kInf;
        else if (family == 3 && kind < 30)
            magnitude = rounding::kNaN;
        else if (family == 4)
            magnitude = 0x1p-7 * (1.0 + 0.2 * rnd.unit());
        const double phase = rnd.uniform(-3.2, 3.2);
        s.coefRe.push_back(magnitude * cos(phase));
        s.coefIm.push_back(s.complexCoefficients ? magnitude * sin(phase) : 0.0);
        if (!s.complexCoefficients && rnd.chance(30))
            s.coefRe.back() = -s.coefRe.back();
    }
    for (uint32_t i = 0; i < 3 * s.O * s.V; ++i)
        s.positions.push_back(rnd.uniform(0.0, 100.0));
    s.rows = 60;
    s.columns = rnd.chance(30) ? 64 + rnd.range(0, 40) : 2 + rnd.range(1, 6);
    s.eightBit = true;
    s.table.assign(static_cast<size_t>(s.rows) * s.columns, 0);
    for (uint32_t r = 0; r < s.rows; ++r) {
        const uint32_t points =
            s.columns > 64 && rnd.chance(50) ? s.columns - 1 : 1 + rnd.below(s.columns - 1);
        uint16_t first = 0;
        for (uint32_t c = 1; c <= points; ++c) {
            uint16_t point = static_cast<uint16_t>(1 + rnd.below(s.O));
            if (c == 1)
                first = point;
            else if (rnd.chance(10))
                point = first;
            s.table[r + s.rows * c] = point;
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        s.selection.push_back(static_cast<int32_t>(1 + k % s.V));
        for (int a = 0; a < 3; ++a) {
            s.starts.push_back(rnd.uniform(0.0, 100.0));
            s.ends.push_back(rnd.uniform(0.0, 100.0));
        }
    }
    // Boxes between the points: few enough to block some segments of most
    // long paths late and leave most short ones open.
    addRandomBoxes(s, rnd, rnd.chance(50) ? 3 + rnd.below(6) : 40, s.columns > 40 ? 2.0 : 12.0);
    return s;
}

TEST(WalkDifferential, ScreeningAheadOfProducts)
{
    // zeroThenBlocked: cells whose product reached 0 before a segment that
    // is blocked (screening ahead there would give a longer length).
    uint32_t blockedLate = 0, zeroThenBlocked = 0, completed = 0, longPaths = 0;
    for (uint32_t i = 0; i < sceneCount() / 2; ++i) {
        const uint64_t seed = 0xa4ead00000ull + i;
        const Scene s = aheadScene(seed);
        ASSERT_TRUE(sameAsOracle(s, nullptr, true)) << describe("ahead", seed, s);
        longPaths += s.columns > 64;
        for (uint32_t k = 0; k < s.selectionCount(); ++k) {
            const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
            for (uint32_t r = 0; r < s.rows; ++r) {
                if (s.table[r + s.rows] == 0)
                    continue;
                // The cell's walk by hand: where a segment is blocked, and
                // whether the product reached 0 before.
                const double *from = &s.starts[3 * k];
                double re = 0, im = 0;
                bool zero = false, blocked = false;
                uint32_t c = 1;
                for (; c < s.columns && s.table[r + s.rows * c] != 0 && !blocked; ++c) {
                    const uint16_t point = s.table[r + s.rows * c];
                    const double *to = s.position(v, point);
                    for (uint32_t b = 0; b < s.boxes && !blocked; ++b)
                        blocked = intersects(from, to, &s.bx[3 * b], &s.by[3 * b], &s.bz[3 * b]);
                    if (blocked)
                        break;
                    const double bRe = s.coefRe[point - 1 + s.O * v];
                    const double bIm = s.coefIm[point - 1 + s.O * v];
                    if (c == 1) {
                        re = bRe;
                        im = bIm;
                    } else if (!zero) {
                        complex_mul(&re, &im, re, im, bRe, bIm);
                    }
                    zero = zero || (re == 0.0 && im == 0.0);
                    from = to;
                }
                zeroThenBlocked += blocked && zero;
                blockedLate += blocked && c > 2 && !zero;
                completed += !blocked && !zero;
            }
        }
    }
    printf("screening ahead: %u cells blocked after a product, %u zero before a block, %u "
           "completed, %u scenes of paths over 64 points\n",
           blockedLate, zeroThenBlocked, completed, longPaths);
    EXPECT_GT(blockedLate, 100u);
    EXPECT_GT(zeroThenBlocked, 10u);
    EXPECT_GT(completed, 100u);
    EXPECT_GT(longPaths, 5u);
}

// The batched walk (evaluation.cpp, walkBatch): rows of one scene column
// gathered up to 256 cells at a time, segments screened wave by wave, then
// each cell written from the answers.  The cases put the batch boundaries
// where a fault would show: one row, a batch exactly, a batch and one row
// (1, 3, 8 and more than 64 entries per scene column make batches of 256,
// 85, 32 and 4 rows), three-dimensional tables whose pages admit different
// numbers of rows, both table widths, paths of one point, of up to 64 (the
// batched walk's limit) and of more (walked in order, between batched
// rows), past the 62-segment memo; coefficients that are 0, NaN, infinite
// or so tiny that a product comes to 0 before a blocked segment; 5 to 32
// boxes (the flat screen, where the batched walk runs) and, walked in
// order, 0, 1 and 40 (the tree).
struct BatchCase {
    const char *name;
    uint32_t rows;
    uint32_t V;
    uint32_t perColumn;     // entries per scene column
    bool threeD;
    bool eightBit;
    uint32_t maxPoints;     // points per path at most
    uint32_t longShare;     // percent of paths with maxPoints points
    uint32_t boxes;
    uint32_t coefficients;  // 0 ordinary, 1 with 0 / NaN / infinite, 2 tiny, 3 real
    uint32_t holes;         // percent of short paths with a point after the 0 that ends them
};

const BatchCase kBatchCases[] = {
    {"one row", 1, 2, 1, false, false, 3, 0, 5, 0, 0},
    {"a batch exactly", 256, 1, 1, false, false, 3, 0, 10, 0, 0},
    {"a batch and one row", 257, 1, 1, false, true, 3, 0, 20, 3, 0},
    {"two batches less one row", 511, 2, 1, false, false, 4, 0, 5, 0, 0},
    {"three entries, a batch and one row", 86, 2, 3, false, false, 3, 0, 20, 0, 0},
    {"eight entries, two batches", 64, 1, 8, false, true, 3, 0, 5, 1, 0},
    {"more entries than a group takes", 9, 1, 70, false, false, 3, 0, 32, 0, 0},
    {"three-dimensional, short pages", 120, 3, 2, true, false, 4, 0, 5, 0, 0},
    {"three-dimensional, one entry a page", 300, 2, 1, true, true, 3, 0, 20, 2, 0},
    {"paths of one point", 300, 2, 2, false, false, 1, 0, 5, 0, 0},
    {"paths of 64 points and fewer", 40, 2, 2, false, true, 64, 40, 5, 0, 0},
    {"paths beyond 64 points among short ones", 60, 2, 3, false, true, 100, 30, 20, 3, 0},
    {"zero, NaN and infinite coefficients", 200, 2, 2, false, false, 6, 20, 32, 1, 0},
    {"tiny coefficients, products that come to 0", 200, 2, 2, false, true, 8, 30, 5, 2, 0},
    {"no boxes", 257, 2, 2, false, false, 4, 0, 0, 1, 0},
    {"one box", 257, 2, 2, true, false, 4, 0, 1, 2, 0},
    {"the tree", 257, 2, 3, false, false, 6, 20, 40, 2, 0},
    // A scene column's points loaded at once where the rows name at least
    // four times as many (8-bit: 201 slots, so 268 rows of three columns
    // at the least) and, with one entry a column, every point within the
    // bound and at most three points a path, the rows taken without a
    // branch on what they hold (addBatchRowOne, walkBatch<true>): two, one
    // and three point columns, kept rows enough for a batch and more, the
    // threshold and a row below it, both page lengths of a 3-D table; then
    // the column loaded but the general intake (points below the bound or
    // NaN, two entries, four points or more).  Some short paths hold a point
    // behind the 0 that ends them.
    {"one entry a column, its points loaded at once", 300, 2, 1, false, true, 3, 0, 20, 0, 30},
    {"one entry a column, at the load's threshold", 268, 1, 1, false, true, 3, 0, 20, 3, 0},
    {"one entry a column, below the load's threshold", 267, 1, 1, false, true, 3, 0, 20, 0, 0},
    {"one entry a column, kept rows for two batches and more", 1500, 1, 1, false, false, 3, 0,
     32, 0, 20},
    {"one entry a column, paths of one or two points", 500, 2, 1, false, true, 2, 0, 20, 3, 0},
    {"one entry a column, paths of one point", 900, 1, 1, false, true, 1, 0, 20, 0, 0},
    {"one entry a column, three-dimensional", 700, 2, 1, true, true, 3, 0, 20, 0, 20},
    {"one entry a column, tiny coefficients", 400, 2, 1, false, true, 3, 0, 20, 2, 20},
    {"one entry a column, zero, NaN and infinite coefficients", 400, 2, 1, false, true, 3, 0,
     20, 1, 0},
    {"two entries a column, their points loaded at once", 300, 2, 2, false, true, 3, 0, 20, 0, 20},
    {"one entry a column, paths of up to four points", 300, 2, 1, false, true, 4, 20, 20, 0, 20},
    {"one entry a column, longer paths, points loaded at once", 300, 2, 1, false, true, 6, 20,
     20, 0, 20},
};

Scene batchScene(const BatchCase &c, uint64_t seed)
{
    scenegen::Random rnd(seed);
    Scene s;
    s.O = c.eightBit ? 200 : 700;
    s.V = c.V;
    s.complexCoefficients = c.coefficients != 3;
    for (uint32_t i = 0; i < s.O * s.V; ++i) {
        double magnitude = rnd.uniform(0.05, 0.95);
        const uint32_t kind = rnd.below(100);
        if (c.coefficients == 1 && kind < 15)
            magnitude = kind < 5 ? 0.0 : kind < 10 ? rounding::kInf : rounding::kNaN;
        else if (c.coefficients == 2 && kind < 40)
            magnitude = rnd.chance(50) ? 1e-150 : 1e-110;
        const double phase = rnd.uniform(-3.2, 3.2);
        s.coefRe.push_back(magnitude * cos(phase));
        s.coefIm.push_back(s.complexCoefficients ? magnitude * sin(phase) : 0.0);
        if (c.coefficients == 1 && kind < 5 && rnd.chance(50))
            s.coefRe.back() = -0.0;
    }
    for (uint32_t i = 0; i < 3 * s.O * s.V; ++i)
        s.positions.push_back(rnd.uniform(0.0, 100.0));
    s.rows = c.rows;
    s.columns = c.maxPoints + 1;
    s.pages = c.threeD ? s.V : 0;
    s.eightBit = c.eightBit;
    s.requestedClass = 1;
    s.table.assign(static_cast<size_t>(s.rows) * s.columns * s.tablePages(), 0);
    for (uint32_t g = 0; g < s.tablePages(); ++g)
        for (uint32_t r = 0; r < s.rows; ++r) {
            // Two-dimensional: every row admitted, so that the counts above
            // are the batch's; three-dimensional: each page admits its own
            // share, so that the pages are of different lengths.
            const uint32_t admit = c.threeD ? 40 + 25 * g : 100;
            const uint16_t pathClass = rnd.chance(admit) ? (rnd.chance(50) ? 0 : 1) : 2;
            const uint32_t points = rnd.chance(c.longShare) ? c.maxPoints
                                                            : 1 + rnd.below(c.maxPoints < 3 ? c.maxPoints : 3);
            const size_t at = r + static_cast<size_t>(s.rows) * s.columns * g;
            s.table[at] = pathClass;
            for (uint32_t p = 1; p <= points; ++p)
                s.table[at + static_cast<size_t>(s.rows) * p] =
                    static_cast<uint16_t>(1 + rnd.below(s.O));
            // A point the walk must not read, behind the 0 that ends the path
            // (drawn only where the case asks for holes, so that the other
            // cases keep their scenes).
            if (c.holes != 0 && points + 2 < s.columns && rnd.chance(c.holes))
                s.table[at + static_cast<size_t>(s.rows) * (points + 2)] =
                    static_cast<uint16_t>(1 + rnd.below(s.O));
        }
    for (uint32_t v = 0; v < s.V; ++v)
        for (uint32_t e = 0; e < c.perColumn; ++e) {
            s.selection.push_back(static_cast<int32_t>(1 + v));
            for (int a = 0; a < 3; ++a) {
                s.starts.push_back(rnd.uniform(0.0, 100.0));
                s.ends.push_back(rnd.uniform(0.0, 100.0));
            }
        }
    // Entries of one scene column need not be next to each other.
    for (size_t k = s.selection.size(); k > 1; --k) {
        const size_t other = rnd.below(static_cast<uint32_t>(k));
        std::swap(s.selection[k - 1], s.selection[other]);
        for (int a = 0; a < 3; ++a) {
            std::swap(s.starts[3 * (k - 1) + a], s.starts[3 * other + a]);
            std::swap(s.ends[3 * (k - 1) + a], s.ends[3 * other + a]);
        }
    }
    addRandomBoxes(s, rnd, c.boxes, c.maxPoints > 40 ? 6.0 : 15.0);
    return s;
}

// Cells whose running product comes to 0 before a segment that is
// blocked, walked by hand: there the walk must stop at the product.
uint32_t zeroBeforeBlockCount(const Scene &s)
{
    uint32_t count = 0;
    auto blocked = [&s](const double *p, const double *q) {
        for (uint32_t b = 0; b < s.boxes; ++b)
            if (intersects(p, q, &s.bx[3 * b], &s.by[3 * b], &s.bz[3 * b]))
                return true;
        return false;
    };
    for (uint32_t k = 0; k < s.selectionCount(); ++k) {
        const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
        const uint32_t g = s.pages != 0 ? v : 0;
        for (uint32_t r = 0; r < s.rows; ++r) {
            const uint16_t pathClass = s.pathElement(r, 0, g);
            if (s.pathElement(r, 1, g) == 0 || (pathClass != 0 && pathClass != s.requestedClass))
                continue;
            const double *from = &s.starts[3 * k];
            double re = 0, im = 0;
            bool zero = false, hit = false;
            for (uint32_t c = 1; c < s.columns && s.pathElement(r, c, g) != 0 && !hit; ++c) {
                const uint16_t point = s.pathElement(r, c, g);
                const double *to = s.position(v, point);
                hit = s.withObstacles && blocked(from, to);
                const double bRe = s.coefRe[point - 1 + s.O * v];
                const double bIm = s.coefIm[point - 1 + s.O * v];
                if (c == 1) {
                    re = bRe;
                    im = bIm;
                } else if (!zero) {
                    complex_mul(&re, &im, re, im, bRe, bIm);
                }
                zero = zero || (!hit && re == 0.0 && im == 0.0);
                from = to;
            }
            count += zero && (hit || (s.withObstacles && blocked(from, &s.ends[3 * k])));
        }
    }
    return count;
}

TEST(WalkDifferential, BatchedWalkAtItsBoundaries)
{
    const uint32_t seeds = sceneCount() / 100 + 2;
    for (const BatchCase &c : kBatchCases) {
        Tally tally;
        uint32_t zeroThenBlocked = 0;
        for (uint32_t i = 0; i < seeds; ++i) {
            const uint64_t seed = 0xba7c400000ull + 1000 * (&c - kBatchCases) + i;
            const Scene s = batchScene(c, seed);
            ASSERT_TRUE(sameAsOracle(s, &tally, c.coefficients == 1))
                << c.name << ": " << describe("batch", seed, s);
            zeroThenBlocked += zeroBeforeBlockCount(s);
        }
        EXPECT_GT(tally.cells, 0u) << c.name;
        if (c.boxes != 0) {
            EXPECT_GT(tally.blocked, tally.cells / 20) << c.name;
            EXPECT_GT(tally.completed, tally.cells / 20) << c.name;
        }
        if (c.coefficients == 2 && c.boxes > 1) {
            EXPECT_GT(zeroThenBlocked, 0u) << c.name;
        }
    }
}

// Screening ahead of the products (walkBatch, screenAhead) takes a cell
// that ends blocked as blocked, with no product formed, where every point
// of its path has a magnitude of at least kAheadMagnitude (2^-7) and the
// path has at most 64 points: no running product can reach 0 there.
// Below the bound products do reach 0, and a cell whose product reaches 0
// before a blocked segment must stop at the 0, with a shorter length.  So
// groups of 64 points along a line, each group with one magnitude: just
// above, at and just below 2^-7, then down past 2^-8.5 (where 63 products
// reach 0: their squares underflow once a product is below about 2^-537)
// to around 2^-30 and below; real coefficients (whose magnitude is exactly
// |re|) at 2^-7, 2^-9 and 2^-30, complex ones elsewhere.  Each group's
// paths of 64, 63 and 50 points walk its line, and a box lies across the
// segment after the one where the product reaches 0 (or across a late one
// where it does not).  With the group boxes alone the batched walk screens them (the
// flat screen), with filler boxes as well the walk in order screens ahead
// (the tree); both must give the oracle's bits, and cells whose product
// reaches 0 before the blocked segment must be among them.
Scene underflowScene(bool tree)
{
    const double magnitudes[] = {nextafter(0x1p-7, 1.0), 0x1p-7,      nextafter(0x1p-7, 0.0),
                                 0x1p-8,                 0x1.6p-9,    0x1p-9,
                                 0x1p-12,                0x1p-20,     0x1p-29,
                                 nextafter(0x1p-30, 1.0), 0x1p-30,    nextafter(0x1p-30, 0.0),
                                 0x1p-45};
    const uint32_t groups = sizeof magnitudes / sizeof magnitudes[0];
    const uint32_t points = 64;
    Scene s;
    s.O = groups * points;
    s.V = 1;
    s.complexCoefficients = true;
    s.eightBit = false;
    s.rows = 3 * groups;
    s.columns = points + 1;
    s.table.assign(static_cast<size_t>(s.rows) * s.columns, 0);
    s.withObstacles = true;
    for (uint32_t g = 0; g < groups; ++g) {
        const bool real = g < 3 || g == 5 || (g >= 9 && g < 12);
        for (uint32_t k = 0; k < points; ++k) {
            const double phase = 0.3 + 0.7 * k;
            const double m = magnitudes[g];
            s.positions.insert(s.positions.end(), {1.0 + k, 10.0 * g, 0.0});
            s.coefRe.push_back(real ? (k % 3 == 1 ? -m : m) : m * cos(phase));
            s.coefIm.push_back(real ? 0.0 : m * sin(phase));
        }
        const uint32_t lengths[3] = {points, points - 1, 50};
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 1; c <= lengths[r]; ++c)
                s.table[3 * g + r + s.rows * c] = static_cast<uint16_t>(points * g + c);
        // Where the group's running product first comes to 0, as the walk
        // forms it.
        double re = s.coefRe[points * g], im = s.coefIm[points * g];
        uint32_t zeroAt = 0;
        for (uint32_t k = 1; k < points && zeroAt == 0; ++k) {
            complex_mul(&re, &im, re, im, s.coefRe[points * g + k], s.coefIm[points * g + k]);
            if (re == 0.0 && im == 0.0)
                zeroAt = k + 1;
        }
        // Across the segment from point zeroAt + 1 on (x from zeroAt + 1 to
        // zeroAt + 2), or from point 60 on.
        const double from = zeroAt != 0 && zeroAt + 2 <= points ? zeroAt + 1.0 : 60.0;
        s.bx.insert(s.bx.end(), {from + 0.4, from + 0.6, 0.0});
        s.by.insert(s.by.end(), {10.0 * g - 1, 10.0 * g + 1, 0.0});
        s.bz.insert(s.bz.end(), {-1.0, 1.0, 0.0});
    }
    // Far from every segment.
    for (uint32_t i = 0; tree && i < 30; ++i) {
        const double c = 1000.0 + 5.0 * i;
        s.bx.insert(s.bx.end(), {c, c + 1, 0.0});
        s.by.insert(s.by.end(), {c, c + 1, 0.0});
        s.bz.insert(s.bz.end(), {c, c + 1, 0.0});
    }
    s.boxes = static_cast<uint32_t>(s.bx.size() / 3);
    // Two entries of the one scene column: start and end beside the lines'
    // ends, clear of every box.
    for (int e = 0; e < 2; ++e) {
        s.selection.push_back(1);
        s.starts.insert(s.starts.end(), {0.5, -20.0 - e, 5.0});
        s.ends.insert(s.ends.end(), {100.0, -20.0, 5.0 + e});
    }
    return s;
}

TEST(WalkDifferential, ProductsReachingZeroBeforeABlockedSegment)
{
    for (bool tree : {false, true}) {
        const Scene s = underflowScene(tree);
        ASSERT_EQ(s.boxes > OBSTACLE_FLAT_SCREEN_BOXES, tree);
        EXPECT_TRUE(sameAsOracle(s))
            << (tree ? "the tree, screening ahead" : "the flat screen, batched");
        // The groups from 2^-9 down reach 0 before their box: 23 cells of
        // each entry.
        EXPECT_GE(zeroBeforeBlockCount(s), 40u);
    }
}

// The segments of rounding_cases.h whose ends lie 2^1023 or more apart, or
// from whose start a box bound lies beyond the double range, each as the
// first segment of a path of one point (start p, point q, end a step from
// q off the far axis, clear of the box), with its box alone (the plain
// scan) and among filler boxes (the flat screen and the batched walk, the
// tree), in every rounding mode: the walk gives the oracle's bits, and the
// cell is blocked exactly where the case's box is met.
TEST(WalkDifferential, HugeSpansInEveryRoundingMode)
{
    uint32_t mismatches = 0;
    for (const rounding::HugeCase &c : rounding::hugeCases())
        for (uint32_t filler : {0u, 7u, 39u}) {
            Scene s;
            s.O = 1;
            s.V = 1;
            s.positions.assign(c.q, c.q + 3);
            s.coefRe = {0.5};
            s.rows = 4;
            s.columns = 2;
            s.table = {0, 0, 0, 0, 1, 1, 1, 1};
            s.selection = {1};
            s.starts.assign(c.p, c.p + 3);
            s.ends.assign(c.q, c.q + 3);
            for (int a = 0; a < 3; ++a)
                if (c.p[a] == 0.25 && c.q[a] == 0.25)
                    s.ends[a] = 0.75;
            s.withObstacles = true;
            s.boxes = 1 + filler;
            s.bx = {c.x[0], c.x[1], 0.0};
            s.by = {c.y[0], c.y[1], 0.0};
            s.bz = {c.z[0], c.z[1], 0.0};
            for (uint32_t i = 0; i < filler; ++i) {
                const double f = 10.0 + 3.0 * i;
                s.bx.insert(s.bx.end(), {f, f + 1, 0.0});
                s.by.insert(s.by.end(), {f, f + 1, 0.0});
                s.bz.insert(s.bz.end(), {f, f + 1, 0.0});
            }
            for (int m = 0; m < 4; ++m) {
                ::testing::AssertionResult same = ::testing::AssertionSuccess();
                bool blocked;
                {
                    rounding::RoundingMode mode(rounding::kModes[m].mode);
                    same = sameAsOracle(s);
                    SceneRequest request(s);
                    const Results oracle = unit::evaluateStraightforward(request.request());
                    blocked = oracle.rows() == 4 && oracle.re(0, 0) == 0.0;
                }
                if ((same && blocked == c.expected(m)) || ++mismatches > 3)
                    continue;
                ADD_FAILURE() << c.name << " among " << filler << ", " << rounding::kModes[m].name
                              << ": the case says " << (c.expected(m) ? "blocked" : "clear")
                              << ", the oracle " << (blocked ? "blocked" : "clear") << "; "
                              << same.message();
            }
        }
    EXPECT_EQ(mismatches, 0u);
}

// walkTable into fresh zero-filled results of the oracle's shape.
struct Planes {
    std::vector<double> lengths, re, im;
};

Planes walkWithCap(const Scene &s, uint32_t M, uint64_t cap)
{
    SceneRequest request(s);
    const EvaluationRequest r = request.request();
    Planes p;
    const size_t n = static_cast<size_t>(M) * s.selectionCount();
    p.lengths.assign(n, 0.0);
    p.re.assign(n, 0.0);
    p.im.assign(n, 0.0);
    walkTable(n ? p.lengths.data() : nullptr, n ? p.re.data() : nullptr,
              n ? p.im.data() : nullptr, M, r, s.pages != 0, cap);
    return p;
}

// A box whose far face lies a subnormal step before the start: the exit
// quotient underflows to -0, which the slab test does not count as before
// the start, so the kernel meets the box and the first segment is blocked.
// Alone, among boxes that make a tree, and with the walk's memory capped so
// that the index is left out.
TEST(WalkDifferential, FarFaceASubnormalBeforeTheStart)
{
    for (uint32_t filler : {0u, 8u}) {
        Scene s;
        s.O = 1;
        s.V = 1;
        s.positions = {10, 0, 0};
        s.coefRe = {0.5};
        s.rows = 1;
        s.columns = 2;
        s.table = {0, 1};
        s.selection = {1};
        s.starts = {0, 0, 0};
        s.ends = {20, 0, 0};
        s.withObstacles = true;
        s.boxes = 1 + filler;
        s.bx = {-1, -4.9e-324, 0};
        s.by = {-1, 1, 0};
        s.bz = {-1, 1, 0};
        for (uint32_t i = 0; i < filler; ++i) {
            const double c = 100.0 + 10.0 * i;
            s.bx.insert(s.bx.end(), {c, c + 1, 0});
            s.by.insert(s.by.end(), {c, c + 1, 0});
            s.bz.insert(s.bz.end(), {c, c + 1, 0});
        }
        ASSERT_TRUE(intersects(&s.starts[0], &s.positions[0], &s.bx[0], &s.by[0], &s.bz[0]));
        EXPECT_TRUE(sameAsOracle(s)) << filler << " filler boxes";
        SceneRequest oracleRequest(s);
        const Results oracle = unit::evaluateStraightforward(oracleRequest.request());
        ASSERT_EQ(oracle.rows(), 1u);
        EXPECT_SAME_BITS(oracle.length(0, 0), 0.0);
        EXPECT_SAME_BITS(oracle.re(0, 0), 0.0);
        const Planes capped = walkWithCap(s, 1, 0);
        EXPECT_SAME_BITS(capped.lengths[0], 0.0) << "without the index";
        EXPECT_SAME_BITS(capped.re[0], 0.0) << "without the index";
    }
}

// ---------------------------------------------------------------------------
// The cap on working memory.

// The walk's point caches and middle-segment slots, as evaluation.h states
// their size: where the cap starts to leave out the index and the entry
// order.  Were these off, the caps below would still be compared, only
// less of them at the very edges.
uint64_t cacheBytes(const EvaluationRequest &r)
{
    const uint64_t points = (r.pointCount < 65535u ? r.pointCount : 65535u) + 1;
    uint64_t bytes = points * 64;
    if (r.obstacles.count != 0) {
        const uint64_t segments = static_cast<uint64_t>(r.rows) * (r.columns > 2 ? r.columns - 2 : 1);
        uint32_t bits = 4;
        while (bits < 14 && (uint64_t(1) << bits) < segments)
            ++bits;
        bytes += (uint64_t(1) << bits) * 16;
    }
    return bytes;
}

// Caps from nothing to the default, dense around where the index and the
// entry order stop fitting.
std::vector<uint64_t> capsFor(const EvaluationRequest &r)
{
    const uint64_t cache = cacheBytes(r);
    const uint64_t index = r.obstacles.count ? obstacleIndexBytes(r.obstacles.count) : 0;
    const uint64_t order = 4ull * r.selectionCount;
    std::vector<uint64_t> caps = {0, 1, cache, index > 0 ? index - 1 : 0, kWalkMemoryCap,
                                  UINT64_MAX};
    for (int64_t e = -8; e <= 8; e += 4) {
        caps.push_back(static_cast<uint64_t>(static_cast<int64_t>(cache + order) + e));
        caps.push_back(static_cast<uint64_t>(static_cast<int64_t>(cache + index) + e));
        caps.push_back(static_cast<uint64_t>(static_cast<int64_t>(cache + index + order) + e));
    }
    return caps;
}

::testing::AssertionResult samePlanes(const Planes &p, const Results &oracle)
{
    const size_t M = oracle.rows();
    for (size_t k = 0; k < oracle.columns(); ++k)
        for (size_t i = 0; i < M; ++i) {
            const double got[3] = {p.lengths[i + M * k], p.re[i + M * k], p.im[i + M * k]};
            const double want[3] = {oracle.length(i, k), oracle.re(i, k), oracle.im(i, k)};
            for (int plane = 0; plane < 3; ++plane)
                if (unit::bitsOf(got[plane]) != unit::bitsOf(want[plane]))
                    return ::testing::AssertionFailure()
                           << (plane == 0 ? "length" : plane == 1 ? "real part" : "imaginary part")
                           << " of cell (" << i << ", " << k << "): " << unit::describe(got[plane])
                           << ", oracle " << unit::describe(want[plane]);
        }
    return ::testing::AssertionSuccess();
}

TEST(WalkMemoryCap, EveryCapGivesTheOraclesBits)
{
    uint32_t twoD = 0, threeD = 0;
    const uint32_t scenes = sceneCount() / 8 + 4;
    for (uint32_t i = 0; i < scenes; ++i) {
        const uint64_t seed = 0xcab0000000ull + i;
        rounding::SceneOptions options;
        options.maxSelection = 12;
        const Scene s = rounding::roundingScene(seed, options);
        SceneRequest oracleRequest(s);
        const Results oracle = unit::evaluateStraightforward(oracleRequest.request());
        const uint32_t M = static_cast<uint32_t>(oracle.rows());
        if (M == 0 || s.selectionCount() == 0)
            continue;
        (s.pages != 0 ? threeD : twoD) += 1;
        SceneRequest capsRequest(s);
        for (uint64_t cap : capsFor(capsRequest.request())) {
            const size_t blocksBefore = hostLiveBlockCount();
            const Planes p = walkWithCap(s, M, cap);
            ASSERT_EQ(hostLiveBlockCount(), blocksBefore)
                << describe("cap", seed, s) << ", cap " << cap << ": a block outlived the walk";
            ASSERT_TRUE(samePlanes(p, oracle)) << describe("cap", seed, s) << ", cap " << cap;
        }
    }
    EXPECT_GT(twoD, 0u);
    EXPECT_GT(threeD, 0u);
}

// A scene of many boxes, many entries over few scene columns and rows that
// share their middle segments, so that each cache and the index carry real
// weight, under a cap that leaves the index out, one that leaves out the
// entry order as well, and the default.
TEST(WalkMemoryCap, LargeSceneUnderCapsThatLeaveOutIndexAndOrder)
{
    for (bool three : {false, true}) {
        rounding::SceneOptions options;
        options.maxBoxes = 200;
        options.maxRows = 40;
        options.maxSelection = 30;
        Scene s;
        uint64_t seed = three ? 0xb16300ull : 0xb16200ull;
        // The first seed that gives such a scene.
        for (;; ++seed) {
            s = rounding::roundingScene(seed, options);
            if (s.withObstacles && s.boxes > 100 && s.rows > 20 && s.selectionCount() > 15 &&
                (s.pages != 0) == three)
                break;
        }
        SceneRequest oracleRequest(s);
        const Results oracle = unit::evaluateStraightforward(oracleRequest.request());
        const uint32_t M = static_cast<uint32_t>(oracle.rows());
        ASSERT_GT(M, 0u) << describe("large", seed, s);
        const size_t blocksBefore = hostLiveBlockCount();
        SceneRequest r(s);
        const uint64_t index = obstacleIndexBytes(s.boxes);
        for (uint64_t cap : {uint64_t(0), index - 1, index + cacheBytes(r.request()),
                             kWalkMemoryCap}) {
            const Planes p = walkWithCap(s, M, cap);
            EXPECT_TRUE(samePlanes(p, oracle)) << describe("large", seed, s) << ", cap " << cap;
            EXPECT_EQ(hostLiveBlockCount(), blocksBefore) << "cap " << cap;
        }
    }
}

}  // namespace
