// Speed of the path evaluation on a fixed, realistic scene, and of the two
// kernels of its innermost loops.
//
// The scene is generated from a fixed seed by a generator of our own, so
// it is the same on every run and every machine: 20,000 candidate paths of
// 1 to 3 points in a two-dimensional uint16 table (95 % admitted), 400
// scene points under 8 scene columns, 8 selection entries, 32 boxes,
// complex coefficients.  About 60 % of the (path, entry) pairs are blocked.
//
// Reported per benchmark: time per evaluated (path, selection entry) pair
// and per box test (counters "per_pair" and "per_box_test", both as time
// per item), with the counts behind them.  Box tests are counted once,
// outside the timed loop, by screening the same segments in the same order
// with a counting copy of the screening.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "evaluation.h"
#include "general.h"
#include "matrix.h"
#include "scene_generator.h"

namespace {

// The random source of the property checks: small, fixed and the same
// everywhere.
using scenegen::Random;

const uint32_t kPaths = 20000;
const uint32_t kColumns = 4;  // class + up to 3 points
const uint32_t kPoints = 400;
const uint32_t kSceneColumns = 8;
const uint32_t kEntries = 8;
const uint32_t kBoxes = 32;
const uint8_t kRequestedClass = 1;

struct BenchScene {
    std::vector<uint16_t> table;  // kPaths x kColumns, column-major
    std::vector<double> positions, coeffRe, coeffIm, starts, ends;
    std::vector<int32_t> selection;
    std::vector<double> boxX, boxY, boxZ;  // box i's interval at 3i, as the entry point sees it
    std::vector<const double *> initialX, initialY, initialZ;

    // Filled by count():
    uint64_t admitted = 0, pairs = 0, boxTests = 0, blockedPairs = 0, segments = 0;

    BenchScene()
    {
        Random rng(0x5eed2024);
        // A 200 m x 200 m site up to 30 m high; scene columns are jittered
        // copies of one set of points, as for a moving receiver.
        positions.resize(3 * kSceneColumns * kPoints);
        for (uint32_t p = 0; p < kPoints; ++p) {
            const double x = rng.uniform(0, 200), y = rng.uniform(0, 200), z = rng.uniform(0, 30);
            for (uint32_t v = 0; v < kSceneColumns; ++v) {
                double *q = &positions[3 * (v + kSceneColumns * p)];
                q[0] = x + rng.uniform(-0.5, 0.5);
                q[1] = y + rng.uniform(-0.5, 0.5);
                q[2] = z + rng.uniform(-0.5, 0.5);
            }
        }
        coeffRe.resize(kPoints * kSceneColumns);
        coeffIm.resize(kPoints * kSceneColumns);
        for (size_t n = 0; n < coeffRe.size(); ++n) {
            const double magnitude = rng.uniform(0.05, 0.95), phase = rng.uniform(-M_PI, M_PI);
            coeffRe[n] = magnitude * cos(phase);
            coeffIm[n] = magnitude * sin(phase);
        }
        for (uint32_t k = 0; k < kEntries; ++k) {
            selection.push_back(static_cast<int32_t>(k + 1));
            const double s[3] = {rng.uniform(10, 40), rng.uniform(10, 40), rng.uniform(1, 2)};
            const double e[3] = {rng.uniform(160, 190), rng.uniform(160, 190), rng.uniform(1, 2)};
            starts.insert(starts.end(), s, s + 3);
            ends.insert(ends.end(), e, e + 3);
        }
        // Buildings: footprints of 2 to 6 m, 2 to 15 m tall.
        boxX.assign(3 * kBoxes, 0.0);
        boxY.assign(3 * kBoxes, 0.0);
        boxZ.assign(3 * kBoxes, 0.0);
        for (uint32_t b = 0; b < kBoxes; ++b) {
            const double x = rng.uniform(0, 190), y = rng.uniform(0, 190);
            const double w = rng.uniform(2, 6), d = rng.uniform(2, 6), h = rng.uniform(2, 15);
            boxX[3 * b] = x;
            boxX[3 * b + 1] = x + w;
            boxY[3 * b] = y + d;  // some written upper bound first
            boxY[3 * b + 1] = y;
            boxZ[3 * b] = 0;
            boxZ[3 * b + 1] = h;
            initialX.push_back(&boxX[3 * b]);
            initialY.push_back(&boxY[3 * b]);
            initialZ.push_back(&boxZ[3 * b]);
        }
        table.assign(kPaths * kColumns, 0);
        for (uint32_t r = 0; r < kPaths; ++r) {
            const uint32_t c = rng.below(20);
            table[r] = static_cast<uint16_t>(c < 14 ? 0 : c < 19 ? 1 : 2);
            const uint32_t n = 1 + rng.below(3);
            for (uint32_t j = 1; j <= n; ++j)
                table[r + kPaths * j] = static_cast<uint16_t>(1 + rng.below(kPoints));
        }
    }

    EvaluationRequest request(std::vector<const double *> &x, std::vector<const double *> &y,
                              std::vector<const double *> &z, bool withObstacles) const
    {
        EvaluationRequest r;
        r.paths = table.data();
        r.rows = kPaths;
        r.columns = kColumns;
        r.isThreeDimensional = false;
        r.isEightBit = false;
        r.pointCount = kPoints;
        r.positions = positions.data();
        r.coefficientsRe = coeffRe.data();
        r.coefficientsIm = coeffIm.data();
        r.starts = starts.data();
        r.ends = ends.data();
        r.requestedClass = kRequestedClass;
        r.sceneColumnCount = kSceneColumns;
        r.selectionCount = kEntries;
        r.selection = selection.data();
        r.obstacles.count = withObstacles ? kBoxes : 0;
        r.obstacles.xIntervals = withObstacles ? x.data() : 0;
        r.obstacles.yIntervals = withObstacles ? y.data() : 0;
        r.obstacles.zIntervals = withObstacles ? z.data() : 0;
        return r;
    }

    // Screens the segments the walk screens, in its order, from the initial
    // box order, counting box tests.  Coefficients here never reach zero, so
    // only a blocked segment stops a path.
    void count()
    {
        std::vector<const double *> x = initialX, y = initialY, z = initialZ;
        for (uint32_t r = 0; r < kPaths; ++r) {
            if (!isAdmittedPath(table[r], table[r + kPaths], kRequestedClass))
                continue;
            ++admitted;
            for (uint32_t k = 0; k < kEntries; ++k) {
                ++pairs;
                const uint32_t v = static_cast<uint32_t>(selection[k] - 1);
                const double *from = &starts[3 * k];
                bool blocked = false;
                for (uint32_t j = 1; j < kColumns && !blocked; ++j) {
                    const uint16_t point = table[r + kPaths * j];
                    if (point == 0)
                        break;
                    const double *to = &positions[3 * (v + kSceneColumns * (point - 1u))];
                    blocked = screen(from, to, x, y, z);
                    from = to;
                }
                if (!blocked)
                    blocked = screen(from, &ends[3 * k], x, y, z);
                blockedPairs += blocked;
            }
        }
    }

    bool screen(const double *p, const double *q, std::vector<const double *> &x,
                std::vector<const double *> &y, std::vector<const double *> &z)
    {
        ++segments;
        for (uint32_t i = 0; i < kBoxes; ++i) {
            ++boxTests;
            if (intersects(p, q, x[i], y[i], z[i])) {
                if (i != 0) {
                    exchange(&x[0], &x[i]);
                    exchange(&y[0], &y[i]);
                    exchange(&z[0], &z[i]);
                }
                return true;
            }
        }
        return false;
    }
};

const BenchScene &scene()
{
    static BenchScene *s = [] {
        BenchScene *b = new BenchScene();
        b->count();
        return b;
    }();
    return *s;
}

void reportCounts(benchmark::State &state, uint64_t pairs, uint64_t boxTests)
{
    const BenchScene &s = scene();
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["per_pair"] = benchmark::Counter(
        static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
    if (boxTests) {
        state.counters["box_tests"] = static_cast<double>(boxTests);
        state.counters["per_box_test"] = benchmark::Counter(
            static_cast<double>(boxTests), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
        state.counters["blocked_fraction"] =
            static_cast<double>(s.blockedPairs) / static_cast<double>(s.pairs);
    }
}

// The whole dispatcher: both results created through the stand-in host
// (zero-filled, guard-paged planes) and released again, then the walk.
void BM_Dispatcher(benchmark::State &state)
{
    const BenchScene &s = scene();
    const bool withObstacles = state.range(0) != 0;
    std::vector<const double *> x, y, z;
    if (withObstacles) {
        // Once, untimed: the walk blocks exactly the pairs the counting
        // screening blocked, so the box-test count belongs to this walk.
        x = s.initialX;
        y = s.initialY;
        z = s.initialZ;
        mxArray *lengths = 0, *coefficients = 0;
        get_lencoeff(&lengths, &coefficients, s.request(x, y, z, true));
        const double *re = mxGetPr(coefficients), *im = mxGetPi(coefficients);
        uint64_t zeroCells = 0;
        for (size_t n = 0; n < mxGetM(coefficients) * mxGetN(coefficients); ++n)
            zeroCells += re[n] == 0.0 && im[n] == 0.0;
        mxDestroyArray(lengths);
        mxDestroyArray(coefficients);
        if (zeroCells != s.blockedPairs) {
            state.SkipWithError("the counting screening disagrees with the walk");
            return;
        }
    }
    for (auto _ : state) {
        // Each call starts from the order the entry point fills in.
        x = s.initialX;
        y = s.initialY;
        z = s.initialZ;
        mxArray *lengths = 0, *coefficients = 0;
        get_lencoeff(&lengths, &coefficients, s.request(x, y, z, withObstacles));
        benchmark::DoNotOptimize(mxGetPr(lengths)[0]);
        mxDestroyArray(lengths);
        mxDestroyArray(coefficients);
    }
    reportCounts(state, s.pairs, withObstacles ? s.boxTests : 0);
}
BENCHMARK(BM_Dispatcher)->ArgName("obstacles")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The walk alone, into planes of our own that are zero-filled again before
// every walk (the fill is timed with it; it is a small part).
void BM_Walk(benchmark::State &state)
{
    const BenchScene &s = scene();
    const bool withObstacles = state.range(0) != 0;
    const size_t cells = static_cast<size_t>(s.admitted) * kEntries;
    std::vector<double> lengths(cells), re(cells), im(cells);
    std::vector<const double *> x, y, z;
    for (auto _ : state) {
        x = s.initialX;
        y = s.initialY;
        z = s.initialZ;
        memset(lengths.data(), 0, cells * sizeof(double));
        memset(re.data(), 0, cells * sizeof(double));
        memset(im.data(), 0, cells * sizeof(double));
        get_lencoeff_one_all(lengths.data(), re.data(), im.data(),
                             static_cast<uint32_t>(s.admitted), s.request(x, y, z, withObstacles));
        benchmark::ClobberMemory();
    }
    reportCounts(state, s.pairs, withObstacles ? s.boxTests : 0);
}
BENCHMARK(BM_Walk)->ArgName("obstacles")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The slab test on the scene's own segments and boxes: every segment the
// walk screens, against every box.
void BM_Intersects(benchmark::State &state)
{
    const BenchScene &s = scene();
    std::vector<const double *> from, to;
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t k = 0; k < kEntries; ++k) {
            const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
            const uint16_t point = s.table[r + kPaths];
            from.push_back(&s.starts[3 * k]);
            to.push_back(&s.positions[3 * (v + kSceneColumns * (point - 1u))]);
        }
    uint64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (size_t n = 0; n < from.size(); ++n)
            for (uint32_t b = 0; b < kBoxes; ++b)
                hits += intersects(from[n], to[n], s.initialX[b], s.initialY[b], s.initialZ[b]);
        benchmark::DoNotOptimize(hits);
    }
    const double tests = static_cast<double>(from.size()) * kBoxes;
    state.counters["per_box_test"] = benchmark::Counter(
        tests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["hit_fraction"] = static_cast<double>(hits) / tests;
}
BENCHMARK(BM_Intersects);

// The polar product as the walk uses it: a running product multiplied in
// place by the next coefficient.  real:1 drops the imaginary parts, giving
// real factors of either sign, as a real scene does.
void BM_ComplexMul(benchmark::State &state)
{
    const BenchScene &s = scene();
    const bool real = state.range(0) != 0;
    const size_t n = 4096;
    for (auto _ : state) {
        double re = 1.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            complex_mul(&re, &im, re, im, s.coeffRe[i], real ? 0.0 : s.coeffIm[i]);
            // Keep the magnitude in range so the chain never reaches 0.
            if ((i & 7) == 7) {
                re = s.coeffRe[i + 1];
                im = real ? 0.0 : s.coeffIm[i + 1];
            }
        }
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
    state.counters["per_product"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComplexMul)->ArgName("real")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
