// Speed of the path evaluation on the benchmark scenes of bench_scenes.h,
// the module's code (get_lencoeff) beside the straightforward walk kept as
// the oracle (straightforward::get_lencoeff, the code the module started
// with), in one run, so that the machine's noise hits both alike.
//
//   BM_Scene/<which>/<code>  scene 1 (32 boxes), scene 1 without boxes and
//                            with its first box only, the 32 x 32 city and
//                            the 128 x 128 city; code 0 the module, 1 the
//                            oracle, 2 the module as it was before the
//                            flat screen (bench/baseline_walk.cpp).
//                            Counter per_cell: time per (path, selection
//                            entry) cell.
//   BM_Boxes/<n>/<code>      the box-count sweep, 1 to 16,384 buildings.
//   BM_Floor                 the library calls the polar product cannot
//                            avoid on scene 1 (see floorCalls), alone.
//   BM_WalkOverFloor         the module's walk on scene 1 and that floor,
//                            timed in turn; counter walk_over_floor is the
//                            ratio of the best times.
//   BM_Dispatcher, BM_Walk, BM_Intersects, BM_ComplexMul: scene 1 in more
//   detail (per box test, per product).
//
// Before timing, every scene's results from the module are compared with
// the oracle's bit for bit, and the 128 x 128 city's with the 32 x 32
// one's; a difference skips the benchmark with an error.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "baseline_walk.h"
#include "bench_scenes.h"
#include "evaluation.h"
#include "general.h"
#include "matrix.h"
#include "straightforward_walk.h"

namespace {

using benchscenes::Scene;

// A scene together with the obstacle lists the entry point would fill in.
struct Prepared {
    Scene s;
    std::vector<const double *> initialX, initialY, initialZ;
    uint64_t cells = 0;
    // Filled by count() (scene 1 only):
    uint64_t boxTests = 0, blockedCells = 0;

    explicit Prepared(Scene scene) : s(std::move(scene))
    {
        for (uint32_t b = 0; b < s.boxes; ++b) {
            initialX.push_back(&s.boxX[3 * b]);
            initialY.push_back(&s.boxY[3 * b]);
            initialZ.push_back(&s.boxZ[3 * b]);
        }
        cells = s.cells();
    }

    // The request with fresh copies of the lists in x, y, z: every call
    // starts from the order the entry point fills in.
    EvaluationRequest request(std::vector<const double *> &x, std::vector<const double *> &y,
                              std::vector<const double *> &z) const
    {
        x = initialX;
        y = initialY;
        z = initialZ;
        EvaluationRequest r;
        r.paths = s.table.data();
        r.rows = s.rows;
        r.columns = s.columns;
        r.isThreeDimensional = s.pages != 0;
        r.isEightBit = false;
        r.pointCount = s.O;
        r.positions = s.positions.data();
        r.coefficientsRe = s.coeffRe.data();
        r.coefficientsIm = s.coeffIm.data();
        r.starts = s.starts.data();
        r.ends = s.ends.data();
        r.requestedClass = s.requestedClass;
        r.sceneColumnCount = s.V;
        r.selectionCount = s.entries();
        r.selection = s.selection.data();
        r.obstacles.count = s.boxes;
        r.obstacles.xIntervals = s.boxes ? x.data() : 0;
        r.obstacles.yIntervals = s.boxes ? y.data() : 0;
        r.obstacles.zIntervals = s.boxes ? z.data() : 0;
        return r;
    }

    // Screens the segments the walk screens, in its order, from the initial
    // box order, counting box tests.  Coefficients here never reach zero, so
    // only a blocked segment stops a path.
    void count()
    {
        std::vector<const double *> x = initialX, y = initialY, z = initialZ;
        const uint32_t R = s.rows;
        for (uint32_t r = 0; r < R; ++r) {
            if (!isAdmittedPath(s.table[r], s.table[r + R], s.requestedClass))
                continue;
            for (uint32_t k = 0; k < s.entries(); ++k) {
                const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
                const double *from = &s.starts[3 * k];
                bool blocked = false;
                for (uint32_t j = 1; j < s.columns && !blocked; ++j) {
                    const uint16_t point = s.table[r + R * j];
                    if (point == 0)
                        break;
                    const double *to = &s.positions[3 * (v + s.V * (point - 1u))];
                    blocked = screen(from, to, x, y, z);
                    from = to;
                }
                if (!blocked)
                    blocked = screen(from, &s.ends[3 * k], x, y, z);
                blockedCells += blocked;
            }
        }
    }

    bool screen(const double *p, const double *q, std::vector<const double *> &x,
                std::vector<const double *> &y, std::vector<const double *> &z)
    {
        for (uint32_t i = 0; i < s.boxes; ++i) {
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

typedef void (*Evaluate)(mxArray **, mxArray **, const EvaluationRequest &);

// code 0: the module; 1: the oracle; 2: the module as it was before the
// flat screen and the screening ahead of the products (baseline_walk.cpp).
enum Code { kModule, kOracle, kBefore, kCodeCount };
const Evaluate kCode[kCodeCount] = {&get_lencoeff, &straightforward::get_lencoeff,
                                    &baseline::before_get_lencoeff};
const char *const kCodeName[kCodeCount] = {"module", "oracle", "before"};

// Both results of one evaluation, as plain data.
struct Answer {
    std::vector<double> lengths, re, im;
    bool operator==(const Answer &o) const
    {
        auto same = [](const std::vector<double> &a, const std::vector<double> &b) {
            return a.size() == b.size() &&
                   (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
        };
        return same(lengths, o.lengths) && same(re, o.re) && same(im, o.im);
    }
};

Answer evaluate(const Prepared &p, Evaluate code)
{
    std::vector<const double *> x, y, z;
    mxArray *lengths = 0, *coefficients = 0;
    code(&lengths, &coefficients, p.request(x, y, z));
    const size_t n = mxGetM(lengths) * mxGetN(lengths);
    Answer a;
    a.lengths.assign(mxGetPr(lengths), mxGetPr(lengths) + n);
    a.re.assign(mxGetPr(coefficients), mxGetPr(coefficients) + n);
    a.im.assign(mxGetPi(coefficients), mxGetPi(coefficients) + n);
    mxDestroyArray(lengths);
    mxDestroyArray(coefficients);
    return a;
}

// ---- the scenes, made once --------------------------------------------------

enum Which { kScene1, kScene1NoBoxes, kScene1OneBox, kCity32, kCity128, kWhichCount };
const char *const kWhichName[kWhichCount] = {"scene1", "scene1_no_boxes", "scene1_one_box",
                                             "city32", "city128"};

const Prepared &scene(int which)
{
    static Prepared *made[kWhichCount] = {0};
    if (!made[which]) {
        Scene s;
        switch (which) {
        case kScene1: s = benchscenes::benchmarkScene(); break;
        case kScene1NoBoxes: s = benchscenes::benchmarkScene(); s.dropBoxes(); break;
        case kScene1OneBox: {
            s = benchscenes::benchmarkScene();
            Scene one = s;
            one.dropBoxes();
            one.addBox(s.boxX[0], s.boxX[1], s.boxY[0], s.boxY[1], s.boxZ[0], s.boxZ[1]);
            s = one;
            break;
        }
        case kCity32: s = benchscenes::cityScene(32); break;
        default: s = benchscenes::cityScene(128); break;
        }
        made[which] = new Prepared(s);
        if (which == kScene1)
            made[which]->count();
    }
    return *made[which];
}

const Prepared &boxSweepScene(uint32_t n)
{
    static std::map<uint32_t, Prepared *> made;
    if (!made[n])
        made[n] = new Prepared(benchscenes::boxSweep(n));
    return *made[n];
}

// Once per scene: the module's answers against the oracle's (and the big
// city's against the small one's).  Empty when they agree.
const char *disagreement(const Prepared &p, int which)
{
    static std::map<const Prepared *, const char *> checked;
    auto it = checked.find(&p);
    if (it != checked.end())
        return it->second;
    const char *verdict = 0;
    const Answer module = evaluate(p, kCode[0]);
    if (!(module == evaluate(p, kCode[kOracle])))
        verdict = "the module's results differ from the oracle's";
    else if (!(module == evaluate(p, kCode[kBefore])))
        verdict = "the module's results differ from the code before";
    else if (which == kCity128 && !(module == evaluate(scene(kCity32), kCode[0])))
        verdict = "the 128 x 128 city's results differ from the 32 x 32 city's";
    checked[&p] = verdict;
    return verdict;
}

// The best of the repetitions (--benchmark_repetitions), beside the
// mean and the median: on a shared machine the least disturbed run.
double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

void perCell(benchmark::State &state, uint64_t cells)
{
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["per_cell"] = benchmark::Counter(
        static_cast<double>(cells),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void timeEvaluation(benchmark::State &state, const Prepared &p, Evaluate code)
{
    std::vector<const double *> x, y, z;
    for (auto _ : state) {
        mxArray *lengths = 0, *coefficients = 0;
        code(&lengths, &coefficients, p.request(x, y, z));
        benchmark::DoNotOptimize(mxGetPr(lengths)[0]);
        mxDestroyArray(lengths);
        mxDestroyArray(coefficients);
    }
    perCell(state, p.cells);
    state.counters["boxes"] = p.s.boxes;
}

// ---- scenes 1-3: module and oracle side by side ----------------------------

void BM_Scene(benchmark::State &state)
{
    const int which = static_cast<int>(state.range(0));
    const Prepared &p = scene(which);
    if (const char *why = disagreement(p, which)) {
        state.SkipWithError(why);
        return;
    }
    state.SetLabel(std::string(kWhichName[which]) + " " + kCodeName[state.range(1)]);
    timeEvaluation(state, p, kCode[state.range(1)]);
}
BENCHMARK(BM_Scene)
    ->ArgNames({"scene", "code"})
    ->ArgsProduct({{kScene1, kScene1NoBoxes, kScene1OneBox, kCity32, kCity128},
                   {kModule, kOracle, kBefore}})
    ->ComputeStatistics("min", best)
    ->Unit(benchmark::kMillisecond);

// ---- scene 4: cost against the number of boxes -----------------------------

void BM_Boxes(benchmark::State &state)
{
    const Prepared &p = boxSweepScene(static_cast<uint32_t>(state.range(0)));
    if (const char *why = disagreement(p, -1)) {
        state.SkipWithError(why);
        return;
    }
    state.SetLabel(kCodeName[state.range(1)]);
    timeEvaluation(state, p, kCode[state.range(1)]);
}
BENCHMARK(BM_Boxes)
    ->ArgNames({"boxes", "code"})
    ->ArgsProduct({{1, 4, 16, 64, 256, 1024, 4096, 16384}, {kModule, kOracle, kBefore}})
    ->ComputeStatistics("min", best)
    ->Unit(benchmark::kMillisecond);

// ---- the floor of the walk on scene 1 --------------------------------------

// The arguments of the library calls that no evaluation of scene 1 can
// avoid, by the rules of the polar product, for the cells the oracle
// completes (the scene's coefficients are never zero, so these are the
// cells with a non-zero coefficient):
// - one sqrt (of re^2 + im^2) and one atan (of im / re) per distinct
//   (point, scene column) these cells use: the polar terms of a point's
//   coefficient can be computed once;
// - the first product p1 * p2: cos and sin of its angle (none when the
//   angle is 0);
// - every later product: sqrt and atan of the running value, then cos and
//   sin of the angle.
struct FloorCalls {
    std::vector<double> sqrtArgs, atanArgs, cosSinArgs;
};

const FloorCalls &floorCalls()
{
    static FloorCalls *f = 0;
    if (f)
        return *f;
    f = new FloorCalls();
    const Prepared &p = scene(kScene1);
    const Scene &s = p.s;
    const Answer oracle = evaluate(p, kCode[1]);
    const uint32_t R = s.rows, S = s.entries();
    const uint32_t M = s.admittedRows();
    std::set<std::pair<uint32_t, uint32_t>> pointTerms; // (point - 1, column)
    uint32_t i = 0;
    for (uint32_t r = 0; r < R; ++r) {
        if (!isAdmittedPath(s.table[r], s.table[r + R], s.requestedClass))
            continue;
        for (uint32_t k = 0; k < S; ++k) {
            const size_t cell = i + static_cast<size_t>(M) * k;
            if (oracle.re[cell] == 0.0 && oracle.im[cell] == 0.0)
                continue;
            const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
            double re = 0, im = 0;
            for (uint32_t j = 1; j < s.columns; ++j) {
                const uint16_t point = s.table[r + R * j];
                if (point == 0)
                    break;
                pointTerms.insert(std::make_pair(point - 1u, v));
                const double bRe = s.coeffRe[point - 1u + s.O * v];
                const double bIm = s.coeffIm[point - 1u + s.O * v];
                if (j == 1) {
                    re = bRe;
                    im = bIm;
                    continue;
                }
                if (j > 2) {
                    f->sqrtArgs.push_back(re * re + im * im);
                    f->atanArgs.push_back(im / re);
                }
                const double tA = atan(im / re), tB = atan(bIm / bRe);
                const double theta =
                    (tB + (tA + (re < 0.0 ? kPi : 0.0))) + (bRe < 0.0 ? kPi : 0.0);
                if (theta != 0.0)
                    f->cosSinArgs.push_back(theta);
                complex_mul(&re, &im, re, im, bRe, bIm);
            }
        }
        ++i;
    }
    for (const auto &t : pointTerms) {
        const double bRe = s.coeffRe[t.first + s.O * t.second];
        const double bIm = s.coeffIm[t.first + s.O * t.second];
        f->sqrtArgs.push_back(bRe * bRe + bIm * bIm);
        f->atanArgs.push_back(bIm / bRe);
    }
    return *f;
}

inline void runFloor(const FloorCalls &f)
{
    for (double a : f.sqrtArgs)
        benchmark::DoNotOptimize(sqrt(a));
    for (double a : f.atanArgs)
        benchmark::DoNotOptimize(atan(a));
    for (double a : f.cosSinArgs) {
        benchmark::DoNotOptimize(cos(a));
        benchmark::DoNotOptimize(sin(a));
    }
}

void floorCounters(benchmark::State &state, const FloorCalls &f)
{
    state.counters["sqrt"] = static_cast<double>(f.sqrtArgs.size());
    state.counters["atan"] = static_cast<double>(f.atanArgs.size());
    state.counters["cos_sin"] = static_cast<double>(f.cosSinArgs.size());
}

void BM_Floor(benchmark::State &state)
{
    const FloorCalls &f = floorCalls();
    for (auto _ : state)
        runFloor(f);
    floorCounters(state, f);
    perCell(state, scene(kScene1).cells);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// The walk alone (into planes of our own, zero-filled before every walk as
// the result creation would) and the floor, in turn in every iteration, so
// that both see the same machine; the ratio of their best times.
void BM_WalkOverFloor(benchmark::State &state)
{
    const Prepared &p = scene(kScene1);
    if (const char *why = disagreement(p, kScene1)) {
        state.SkipWithError(why);
        return;
    }
    const FloorCalls &f = floorCalls();
    const uint32_t M = p.s.admittedRows();
    const size_t cells = static_cast<size_t>(M) * p.s.entries();
    std::vector<double> lengths(cells), re(cells), im(cells);
    std::vector<const double *> x, y, z;
    double bestWalk = 1e300, bestFloor = 1e300;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        memset(lengths.data(), 0, cells * sizeof(double));
        memset(re.data(), 0, cells * sizeof(double));
        memset(im.data(), 0, cells * sizeof(double));
        get_lencoeff_one_all(lengths.data(), re.data(), im.data(), M, p.request(x, y, z));
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        runFloor(f);
        const Clock::time_point t2 = Clock::now();
        bestWalk = std::min(bestWalk, std::chrono::duration<double>(t1 - t0).count());
        bestFloor = std::min(bestFloor, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["walk_ms"] = bestWalk * 1e3;
    state.counters["floor_ms"] = bestFloor * 1e3;
    state.counters["walk_over_floor"] = bestWalk / bestFloor;
}
BENCHMARK(BM_WalkOverFloor)->Unit(benchmark::kMillisecond);

// ---- scene 1 in detail -----------------------------------------------------

void reportCounts(benchmark::State &state, bool withObstacles)
{
    const Prepared &p = scene(kScene1);
    perCell(state, p.cells);
    if (withObstacles) {
        state.counters["box_tests"] = static_cast<double>(p.boxTests);
        state.counters["per_box_test"] = benchmark::Counter(
            static_cast<double>(p.boxTests), benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
        state.counters["blocked_fraction"] =
            static_cast<double>(p.blockedCells) / static_cast<double>(p.cells);
    }
}

// The whole dispatcher: both results created through the stand-in host
// (zero-filled, guard-paged planes) and released again, then the walk.
// Box tests are those of the oracle's screening order, counted once.
void BM_Dispatcher(benchmark::State &state)
{
    const bool withObstacles = state.range(0) != 0;
    const Prepared &p = scene(withObstacles ? kScene1 : kScene1NoBoxes);
    timeEvaluation(state, p, kCode[0]);
    reportCounts(state, withObstacles);
}
BENCHMARK(BM_Dispatcher)->ArgName("obstacles")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The walk alone, into planes of our own that are zero-filled again before
// every walk (the fill is timed with it; it is a small part): no result
// pages to fault in, so the steadiest figure of the walk.  code 0 the
// module, 2 the walk before (bench/baseline_walk.cpp).
void BM_Walk(benchmark::State &state)
{
    const bool withObstacles = state.range(0) != 0;
    typedef void (*Walk)(double *, double *, double *, uint32_t, const EvaluationRequest &);
    const Walk walk = state.range(1) == kBefore ? &baseline::before_get_lencoeff_one_all
                                                : &get_lencoeff_one_all;
    const Prepared &p = scene(withObstacles ? kScene1 : kScene1NoBoxes);
    const uint32_t M = p.s.admittedRows();
    const size_t cells = static_cast<size_t>(M) * p.s.entries();
    std::vector<double> lengths(cells), re(cells), im(cells);
    std::vector<const double *> x, y, z;
    for (auto _ : state) {
        memset(lengths.data(), 0, cells * sizeof(double));
        memset(re.data(), 0, cells * sizeof(double));
        memset(im.data(), 0, cells * sizeof(double));
        walk(lengths.data(), re.data(), im.data(), M, p.request(x, y, z));
        benchmark::ClobberMemory();
    }
    reportCounts(state, withObstacles);
    state.SetLabel(kCodeName[state.range(1)]);
}
BENCHMARK(BM_Walk)
    ->ArgNames({"obstacles", "code"})
    ->ArgsProduct({{1, 0}, {kModule, kBefore}})
    ->ComputeStatistics("min", best)
    ->Unit(benchmark::kMillisecond);

// The slab test on the scene's own segments and boxes: first segments of
// the first 256 paths, against every box.
void BM_Intersects(benchmark::State &state)
{
    const Prepared &p = scene(kScene1);
    const Scene &s = p.s;
    std::vector<const double *> from, to;
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t k = 0; k < s.entries(); ++k) {
            const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
            const uint16_t point = s.table[r + s.rows];
            from.push_back(&s.starts[3 * k]);
            to.push_back(&s.positions[3 * (v + s.V * (point - 1u))]);
        }
    uint64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (size_t n = 0; n < from.size(); ++n)
            for (uint32_t b = 0; b < s.boxes; ++b)
                hits += intersects(from[n], to[n], p.initialX[b], p.initialY[b], p.initialZ[b]);
        benchmark::DoNotOptimize(hits);
    }
    const double tests = static_cast<double>(from.size()) * s.boxes;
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
    const Scene &s = scene(kScene1).s;
    const bool real = state.range(0) != 0;
    const size_t n = 2048;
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

} // namespace

BENCHMARK_MAIN();

// ---- screenSegments on scene 1's middle segments ----------------------------

#include "obstacle_index.h"

namespace {

// Scene 1's middle segments (from a path's point to its next one), once
// per (admitted row, scene column), in row order, against the index of the
// scene's boxes.
struct MiddleSegments {
    std::vector<const double *> from, to;
    std::vector<const double *> x, y, z;
    ObstacleIndex index;
};

MiddleSegments &middleSegments()
{
    static MiddleSegments *m = 0;
    if (m)
        return *m;
    m = new MiddleSegments();
    const Prepared &p = scene(kScene1);
    const Scene &s = p.s;
    const std::set<int32_t> columns(s.selection.begin(), s.selection.end());
    const uint32_t R = s.rows;
    for (uint32_t r = 0; r < R; ++r) {
        if (!isAdmittedPath(s.table[r], s.table[r + R], s.requestedClass))
            continue;
        for (int32_t column : columns) {
            const uint32_t v = static_cast<uint32_t>(column - 1);
            for (uint32_t j = 2; j < s.columns; ++j) {
                const uint16_t a = s.table[r + R * (j - 1)], b = s.table[r + R * j];
                if (a == 0 || b == 0)
                    break;
                m->from.push_back(&s.positions[3 * (v + s.V * (a - 1u))]);
                m->to.push_back(&s.positions[3 * (v + s.V * (b - 1u))]);
            }
        }
    }
    m->x = p.initialX;
    m->y = p.initialY;
    m->z = p.initialZ;
    ObstacleSet set;
    set.count = s.boxes;
    set.xIntervals = m->x.data();
    set.yIntervals = m->y.data();
    set.zIntervals = m->z.data();
    buildObstacleIndex(m->index, set);
    return *m;
}

// code 0: screenSegments in batches of `batch` segments (at most
// OBSTACLE_SCREEN_BATCH); 1: a loop over isSegmentBlocked (batch has no
// part in it).  avx 0: the SSE2 forms (the index told not to use AVX).  Before timing, both codes' answers are compared segment by
// segment.  Counter per_segment: time per segment.
void BM_ScreenSegments(benchmark::State &state)
{
    MiddleSegments &m = middleSegments();
    ObstacleIndex &index = m.index;
    const bool avx = state.range(1) != 0;
    if (avx && !obstacleIndexHasAvx()) {
        state.SkipWithError("this processor has no AVX");
        return;
    }
    index.useAvx = avx;
    const size_t n = m.from.size();
    const size_t batch = static_cast<size_t>(state.range(2));
    std::vector<uint8_t> batched(n), single(n);
    for (size_t k = 0; k < n; k += batch)
        screenSegments(index, &m.from[k], &m.to[k],
                       static_cast<uint32_t>(std::min<size_t>(batch, n - k)), &batched[k]);
    uint64_t blocked = 0;
    for (size_t k = 0; k < n; ++k) {
        single[k] = isSegmentBlocked(index, m.from[k], m.to[k]) ? 1 : 0;
        blocked += single[k];
    }
    if (batched != single) {
        index.useAvx = obstacleIndexHasAvx();
        state.SkipWithError("screenSegments answers differ from isSegmentBlocked's");
        return;
    }
    const bool loop = state.range(0) != 0;
    for (auto _ : state) {
        if (loop) {
            for (size_t k = 0; k < n; ++k)
                single[k] = isSegmentBlocked(index, m.from[k], m.to[k]) ? 1 : 0;
            benchmark::DoNotOptimize(single.data());
        } else {
            for (size_t k = 0; k < n; k += batch)
                screenSegments(index, &m.from[k], &m.to[k],
                               static_cast<uint32_t>(std::min<size_t>(batch, n - k)),
                               &batched[k]);
            benchmark::DoNotOptimize(batched.data());
        }
        benchmark::ClobberMemory();
    }
    index.useAvx = obstacleIndexHasAvx();
    state.SetLabel(loop ? "isSegmentBlocked loop" : "screenSegments");
    state.counters["segments"] = static_cast<double>(n);
    state.counters["blocked_fraction"] = static_cast<double>(blocked) / static_cast<double>(n);
    state.counters["per_segment"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScreenSegments)
    ->ArgNames({"code", "avx", "batch"})
    ->Args({1, 1, OBSTACLE_SCREEN_BATCH})
    ->Args({1, 0, OBSTACLE_SCREEN_BATCH})
    ->ArgsProduct({{0}, {1, 0}, {OBSTACLE_SCREEN_BATCH, 16, 4}})
    ->ComputeStatistics("min", best)
    ->Unit(benchmark::kMillisecond);

} // namespace
