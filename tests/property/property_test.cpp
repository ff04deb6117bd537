// Properties of rayeval over seeded random valid scenes: what users rely on
// without thinking about it.  The table's width, the order of the boxes and
// the way a large evaluation is split over calls never change a result;
// the caller's arrays come back untouched; lengths are the walked segment
// distances summed in walking order, completed coefficients carry the
// product of the point magnitudes, stopped paths end at exactly 0 + 0i.
//
// Native builds call the gateway linked into this program; the 32-bit
// builds load the module file, through the stand-in host's loader either
// way.  RAYEVAL_PROPERTY_CASES overrides the number of scenes per property.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_loader.h"
#include "scene_call.h"
#include "scene_generator.h"

#if defined(PROPERTY_LINKED_GATEWAY)
#include "mex.h"
#endif

namespace {

using scenegen::Outcome;
using scenegen::Results;
using scenegen::Scene;
using scenegen::Variation;
using scenegen::sameBits;

const scenegen::Gateway &gateway()
{
    static scenegen::Gateway g;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
#if defined(PROPERTY_LINKED_GATEWAY)
        g.function = mexFunction;
#else
        char error[512] = "";
        g.module = hostLoadModule(PROPERTY_MODULE_FILE, error, sizeof error);
        if (!g.module)
            ADD_FAILURE() << "cannot load " << PROPERTY_MODULE_FILE << ": " << error;
#endif
    }
    return g;
}

// Unloads the module once every test has run, so that a memory checker
// sees nothing of it left at exit.
class UnloadModule : public ::testing::Environment {
public:
    void TearDown() override
    {
        scenegen::Gateway &g = const_cast<scenegen::Gateway &>(gateway());
        if (g.module)
            hostUnloadModule(g.module);
        g.module = nullptr;
    }
};
::testing::Environment *const unloadModule = ::testing::AddGlobalTestEnvironment(new UnloadModule);

uint32_t caseCount()
{
    const char *env = getenv("RAYEVAL_PROPERTY_CASES");
    return env ? static_cast<uint32_t>(strtoul(env, nullptr, 10)) : 1500;
}

// Seeds differ per property, so that each sees scenes of its own.
uint64_t seedOf(uint32_t property, uint32_t i)
{
    return (static_cast<uint64_t>(property) << 32) | i;
}

std::string describe(const Scene &s, uint64_t seed)
{
    char text[200];
    snprintf(text, sizeof text, "seed %llu: O=%u V=%u %ux%ux%u %s table, S=%u, %s%u boxes, %s",
             static_cast<unsigned long long>(seed), s.O, s.V, s.rows, s.columns, s.pages,
             s.eightBit ? "uint8" : "uint16", s.selectionCount(), s.withObstacles ? "" : "no argument, ",
             s.boxes, s.complexCoefficients ? "complex" : "real");
    return text;
}

// A call on valid input: results, arguments untouched, nothing left over.
::testing::AssertionResult callSucceeded(const Results &r)
{
    if (r.status != HOST_CALL_OK)
        return ::testing::AssertionFailure() << hostCallStatusName(r.status) << ": " << r.message;
    if (r.argumentsChanged)
        return ::testing::AssertionFailure() << "the caller's arrays changed";
    if (r.memoryLeft)
        return ::testing::AssertionFailure() << "arrays or blocks outlived the call";
    return ::testing::AssertionSuccess();
}

bool tableFitsEightBits(const Scene &s)
{
    return std::all_of(s.table.begin(), s.table.end(), [](uint16_t v) { return v <= 255; });
}

bool identical(const Results &a, const Results &b)
{
    return a.M == b.M && a.S == b.S && sameBits(a.lengths, b.lengths) && sameBits(a.re, b.re) &&
           sameBits(a.im, b.im);
}

// ---------------------------------------------------------------------------

TEST(PropertyTableWidth, Uint8AndUint16TablesGiveIdenticalBits)
{
    uint32_t compared = 0;
    for (uint32_t i = 0; i < caseCount(); ++i) {
        const uint64_t seed = seedOf(1, i);
        const Scene s = scenegen::randomScene(seed);
        if (!tableFitsEightBits(s))
            continue;
        Variation narrow, wide;
        narrow.eightBit = true;
        wide.eightBit = false;
        const Results a = scenegen::callScene(gateway(), s, narrow);
        const Results b = scenegen::callScene(gateway(), s, wide);
        ASSERT_TRUE(callSucceeded(a)) << describe(s, seed);
        ASSERT_TRUE(callSucceeded(b)) << describe(s, seed);
        ASSERT_TRUE(identical(a, b)) << describe(s, seed);
        ++compared;
    }
    printf("width: %u scenes compared as uint8 and uint16\n", compared);
    EXPECT_GT(compared, caseCount() / 2);
}

TEST(PropertyBoxOrder, AnyPermutationOfTheBoxesGivesIdenticalBits)
{
    uint32_t compared = 0, blockedCells = 0;
    for (uint32_t i = 0; i < caseCount(); ++i) {
        const uint64_t seed = seedOf(2, i);
        const Scene s = scenegen::randomScene(seed);
        if (!s.withObstacles || s.boxes < 2)
            continue;
        Variation asGiven;
        asGiven.eightBit = s.eightBit;
        const Results base = scenegen::callScene(gateway(), s, asGiven);
        ASSERT_TRUE(callSucceeded(base)) << describe(s, seed);
        // The reverse order and two shuffles.
        scenegen::Random rnd(seed ^ 0x5bd1e995u);
        for (int p = 0; p < 3; ++p) {
            Variation v = asGiven;
            for (uint32_t b = 0; b < s.boxes; ++b)
                v.boxOrder.push_back(s.boxes - 1 - b);
            if (p > 0)
                for (uint32_t b = s.boxes - 1; b > 0; --b)
                    std::swap(v.boxOrder[b], v.boxOrder[rnd.below(b + 1)]);
            const Results r = scenegen::callScene(gateway(), s, v);
            ASSERT_TRUE(callSucceeded(r)) << describe(s, seed);
            ASSERT_TRUE(identical(base, r)) << describe(s, seed) << ", permutation " << p;
        }
        const scenegen::SceneModel model = scenegen::modelScene(s);
        for (const scenegen::CellModel &c : model.cells)
            blockedCells += c.outcome == Outcome::Blocked;
        ++compared;
    }
    printf("box order: %u scenes in 4 orders each, %u blocked cells among them\n", compared, blockedCells);
    EXPECT_GT(compared, caseCount() / 4);
    EXPECT_GT(blockedCells, compared);
}

// Splitting the selection into runs and evaluating each run on its own
// gives, column for column, the whole call's results.  With a
// three-dimensional table a run has as many rows as its own pages need;
// the whole call's rows below that are zero.
TEST(PropertySplitSelection, PartsGiveTheWholeCallColumnForColumn)
{
    uint32_t compared = 0, shorterParts = 0;
    for (uint32_t i = 0; i < caseCount(); ++i) {
        const uint64_t seed = seedOf(3, i);
        const Scene s = scenegen::randomScene(seed);
        const uint32_t S = s.selectionCount();
        if (S < 2)
            continue;
        Variation whole;
        whole.eightBit = s.eightBit;
        const Results w = scenegen::callScene(gateway(), s, whole);
        ASSERT_TRUE(callSucceeded(w)) << describe(s, seed);
        scenegen::Random rnd(seed ^ 0x2545f491u);
        uint32_t first = 0;
        while (first < S) {
            Variation part = whole;
            part.first = first;
            part.count = 1 + rnd.below(S - first);
            const Results r = scenegen::callScene(gateway(), s, part);
            ASSERT_TRUE(callSucceeded(r)) << describe(s, seed);
            ASSERT_EQ(r.S, part.count) << describe(s, seed);
            if (s.pages == 0)
                ASSERT_EQ(r.M, w.M) << describe(s, seed);
            else
                ASSERT_LE(r.M, w.M) << describe(s, seed);
            shorterParts += r.M < w.M;
            for (uint32_t k = 0; k < r.S; ++k) {
                for (uint32_t row = 0; row < w.M; ++row) {
                    const size_t at = row + static_cast<size_t>(w.M) * (first + k);
                    double l = 0.0, re = 0.0, im = 0.0;
                    if (row < r.M) {
                        const size_t pat = row + static_cast<size_t>(r.M) * k;
                        l = r.lengths[pat];
                        re = r.re[pat];
                        im = r.im[pat];
                    }
                    ASSERT_TRUE(sameBits(l, w.lengths[at]) && sameBits(re, w.re[at]) &&
                                sameBits(im, w.im[at]))
                        << describe(s, seed) << ": part from " << first << ", column " << k
                        << ", row " << row;
                }
            }
            first += part.count;
        }
        ++compared;
    }
    printf("split selection: %u scenes, %u parts with fewer rows than the whole\n", compared, shorterParts);
    EXPECT_GT(compared, caseCount() / 2);
    EXPECT_GT(shorterParts, 0u);
}

// The caller's arrays, nested fields included, are bit for bit what they
// were, whatever the call did with them; callScene compares their bytes
// before and after, and every property above asserts it.  Here the scenes
// are the ones with the most going on: obstacles that block, and paths
// that stop.
TEST(PropertyCallerArrays, AreUnchangedAfterEveryCall)
{
    uint32_t calls = 0;
    for (uint32_t i = 0; i < caseCount(); ++i) {
        const uint64_t seed = seedOf(4, i);
        const Scene s = scenegen::randomScene(seed);
        Variation v;
        v.eightBit = s.eightBit;
        const Results r = scenegen::callScene(gateway(), s, v);
        ASSERT_EQ(r.status, HOST_CALL_OK) << describe(s, seed) << ": " << r.message;
        ASSERT_FALSE(r.argumentsChanged) << describe(s, seed);
        ASSERT_FALSE(r.memoryLeft) << describe(s, seed);
        ++calls;
    }
    EXPECT_EQ(calls, caseCount());
}

// ---------------------------------------------------------------------------
// Against the independent walk model.

long double magnitude(double re, double im)
{
    const long double r = re, i = im;
    return sqrtl(r * r + i * i);
}

// Distance between two magnitudes in ulps of the double expected.
double ulpsApart(long double got, long double expected)
{
    const double e = static_cast<double>(expected);
    const double ulp = nextafter(e, INFINITY) - e;
    return static_cast<double>(fabsl(got - expected) / ulp);
}

// A completed coefficient is a product of up to K - 1 polar products, each
// of which rounds its magnitude a few times (two squares roots, a product,
// the cosine and sine scaling): a bound per factor, not per call.
const double kUlpsPerFactor = 4.0;

TEST(PropertyWalkModel, LengthsAndStopsFollowTheWalk)
{
    uint32_t outcomes[5] = {0, 0, 0, 0, 0};
    double worstUlpsPerFactor = 0.0;
    for (uint32_t i = 0; i < caseCount(); ++i) {
        const uint64_t seed = seedOf(5, i);
        const Scene s = scenegen::randomScene(seed);
        Variation v;
        v.eightBit = s.eightBit;
        const Results r = scenegen::callScene(gateway(), s, v);
        ASSERT_TRUE(callSucceeded(r)) << describe(s, seed);
        const scenegen::SceneModel m = scenegen::modelScene(s);
        ASSERT_EQ(r.M, m.M) << describe(s, seed);
        ASSERT_EQ(r.S, m.S) << describe(s, seed);
        for (uint32_t k = 0; k < m.S; ++k) {
            for (uint32_t row = 0; row < m.M; ++row) {
                const scenegen::CellModel &c = m.cell(row, k);
                const size_t at = row + static_cast<size_t>(m.M) * k;
                const double re = r.re[at], im = r.im[at];
                const std::string where = describe(s, seed) + ", row " + std::to_string(row) +
                                          ", column " + std::to_string(k);
                ++outcomes[static_cast<int>(c.outcome)];
                // Lengths: the walked distances, summed in walking order.
                ASSERT_TRUE(sameBits(r.lengths[at], c.length))
                    << where << ": length " << r.lengths[at] << ", walked " << c.length;
                const uint32_t v0 = static_cast<uint32_t>(s.selection[k] - 1);
                switch (c.outcome) {
                case Outcome::NotWalked:
                case Outcome::Blocked:
                case Outcome::ZeroProduct:
                    ASSERT_TRUE(sameBits(re, 0.0) && sameBits(im, 0.0))
                        << where << ": " << re << " + " << im << "i, expected exactly 0 + 0i";
                    break;
                case Outcome::ZeroAtFirst: {
                    // The zero coefficient of p1 as copied, signs of zero kept.
                    double cre, cim;
                    scenegen::coefficientOf(s, v0, c.points[0], &cre, &cim);
                    ASSERT_TRUE(sameBits(re, cre) && sameBits(im, cim)) << where;
                    break;
                }
                case Outcome::Completed: {
                    if (c.points.size() == 1) {
                        double cre, cim;
                        scenegen::coefficientOf(s, v0, c.points[0], &cre, &cim);
                        ASSERT_TRUE(sameBits(re, cre) && sameBits(im, cim)) << where;
                        break;
                    }
                    long double expected = 1.0L;
                    for (uint16_t p : c.points) {
                        double cre, cim;
                        scenegen::coefficientOf(s, v0, p, &cre, &cim);
                        expected *= magnitude(cre, cim);
                    }
                    const double perFactor = ulpsApart(magnitude(re, im), expected) /
                                             static_cast<double>(c.points.size() - 1);
                    worstUlpsPerFactor = std::max(worstUlpsPerFactor, perFactor);
                    ASSERT_LE(perFactor, kUlpsPerFactor)
                        << where << ": magnitude " << static_cast<double>(magnitude(re, im))
                        << ", product of the point magnitudes " << static_cast<double>(expected);
                    break;
                }
                }
            }
        }
    }
    printf("walk model: %u scenes; cells not walked %u, blocked %u, zero at p1 %u, zero product %u, "
           "completed %u; largest magnitude distance %.2f ulp per factor (bound %.0f)\n",
           caseCount(), outcomes[0], outcomes[1], outcomes[2], outcomes[3], outcomes[4],
           worstUlpsPerFactor, kUlpsPerFactor);
    // Every way a walk can end occurs, or the property says little.
    for (int o = 0; o < 5; ++o)
        EXPECT_GT(outcomes[o], 0u) << "outcome " << o << " never occurred";
}

} // namespace
