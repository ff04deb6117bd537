// Speed of the specular search on the benchmark city (bench_scenes.h:
// blocks of 45 m, streets of 15 m, heights 10-40 m): one transmitter 25 m
// up in a street and 1,000 receivers along the streets at 1.5 m, order 2
// with the ground z0 = 0.
//
//   BM_SpecularSearch/blocks:32     the 32 x 32 city, no length bound
//   BM_SpecularSearch/blocks:128    the 128 x 128 city, maxlength 1000 m
//   BM_SpecularSearchAndEvaluate/blocks:32, /blocks:128
//                                   the same search, then rayeval's
//                                   evaluation of every path found (one
//                                   page and one scene column per entry,
//                                   as rayeval_specular hands them over)
//
// Counters: paths (found), per_entry (time per receiver).  The evaluating
// benchmark stops with an error if rayeval reports a path found as blocked.
#include <math.h>
#include <stdint.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "bench_scenes.h"
#include "evaluation.h"
#include "matrix.h"
#include "specular.h"

namespace {

const double kTransmitter[3] = {15 * benchscenes::kPitch + 52.5, 15 * benchscenes::kPitch + 22.5, 25.0};
const uint32_t kReceivers = 1000;

struct City {
    std::vector<double> boxes;  // N x 6
    uint32_t count = 0;
    std::vector<double> starts, ends;
    std::vector<double> boxX, boxY, boxZ;  // rayeval's obstacle lists
};

// Receivers on the 32 x 32 city's streets (the same in every city): 20
// streets each way, 25 receivers on each, spread along the street.
void addReceivers(City &c)
{
    const double span = 32 * benchscenes::kPitch - 15.0;
    for (uint32_t k = 0; k < kReceivers; ++k) {
        const uint32_t street = 1 + (k % 20) * 3 / 2;         // 1 .. 29
        const double along = span * ((k / 40) + 0.5) / 25.0;  // 25 spots
        const double across = street * benchscenes::kPitch - 7.5;
        const bool eastWest = (k / 20) % 2 == 0;
        const double p[3] = {eastWest ? along : across, eastWest ? across : along, 1.5};
        c.starts.insert(c.starts.end(), kTransmitter, kTransmitter + 3);
        c.ends.insert(c.ends.end(), p, p + 3);
    }
}

City makeCity(uint32_t blocks)
{
    benchscenes::Scene s;
    benchscenes::addCityBoxes(s, blocks, false, blocks * blocks);
    City c;
    c.count = s.boxes;
    c.boxes.assign(6 * static_cast<size_t>(c.count), 0.0);
    for (uint32_t b = 0; b < c.count; ++b) {
        const double v[6] = {s.boxX[3 * b], s.boxX[3 * b + 1], s.boxY[3 * b],
                             s.boxY[3 * b + 1], s.boxZ[3 * b], s.boxZ[3 * b + 1]};
        for (int k = 0; k < 6; ++k)
            c.boxes[b + static_cast<size_t>(c.count) * k] = v[k];
    }
    c.boxX = s.boxX;
    c.boxY = s.boxY;
    c.boxZ = s.boxZ;
    addReceivers(c);
    return c;
}

const City &city(uint32_t blocks)
{
    static City c32 = makeCity(32), c128 = makeCity(128);
    return blocks == 32 ? c32 : c128;
}

SpecularRequest requestFor(const City &c, double maxLength)
{
    SpecularRequest r;
    r.boxes = c.boxes.data();
    r.boxCount = c.count;
    r.starts = c.starts.data();
    r.ends = c.ends.data();
    r.entryCount = kReceivers;
    r.order = 2;
    r.hasGround = true;
    r.groundZ = 0.0;
    r.maxLength = maxLength;
    return r;
}

double boundFor(uint32_t blocks) { return blocks == 32 ? HUGE_VAL : 1000.0; }

// rayeval's arguments for the paths found, as the front end builds them:
// page k of the table and scene column k hold entry k's paths and points.
struct Evaluation {
    std::vector<uint16_t> table;
    std::vector<double> positions, coeffRe;
    std::vector<int32_t> selection;
    std::vector<const double *> x, y, z;
    uint32_t rows = 0, points = 0;
};

void buildEvaluation(Evaluation &e, const City &c, const SpecularPaths &p)
{
    const uint32_t n = p.order;
    std::vector<uint32_t> perEntry(kReceivers, 0);
    for (uint32_t k = 0; k < p.count; ++k)
        ++perEntry[p.entry[k] - 1];
    e.rows = 1;
    for (uint32_t v : perEntry)
        e.rows = v > e.rows ? v : e.rows;
    e.points = e.rows * n;
    const uint32_t columns = n + 1;
    e.table.assign(static_cast<size_t>(e.rows) * columns * kReceivers, 0);
    e.positions.assign(static_cast<size_t>(3) * kReceivers * e.points, 0.0);
    e.coeffRe.assign(static_cast<size_t>(e.points) * kReceivers, 1.0);
    std::vector<uint32_t> row(kReceivers, 0);
    for (uint32_t k = 0; k < p.count; ++k) {
        const uint32_t page = p.entry[k] - 1, r = row[page]++;
        for (uint32_t i = 0; i < n && p.faces[k * n + i] != 0; ++i) {
            const uint32_t point = r * n + i;  // zero-based
            e.table[r + e.rows * ((i + 1) + columns * page)] = static_cast<uint16_t>(point + 1);
            for (int a = 0; a < 3; ++a)
                e.positions[a + 3 * (page + kReceivers * static_cast<size_t>(point))] =
                    p.points[3 * (k * n + i) + a];
        }
    }
    e.selection.resize(kReceivers);
    for (uint32_t k = 0; k < kReceivers; ++k)
        e.selection[k] = static_cast<int32_t>(k + 1);
    for (uint32_t b = 0; b < c.count; ++b) {
        e.x.push_back(&c.boxX[3 * b]);
        e.y.push_back(&c.boxY[3 * b]);
        e.z.push_back(&c.boxZ[3 * b]);
    }
}

// Evaluates; returns the number of blocked cells among the paths (0 when
// the touch step works) or -1 when the table does not fit 16 bits.
long evaluate(Evaluation &e, const City &c, uint32_t columns)
{
    if (e.points > 65535)
        return -1;
    EvaluationRequest r = EvaluationRequest();
    r.paths = e.table.data();
    r.rows = e.rows;
    r.columns = columns;
    r.isThreeDimensional = true;
    r.isEightBit = false;
    r.pointCount = e.points;
    r.positions = e.positions.data();
    r.coefficientsRe = e.coeffRe.data();
    r.coefficientsIm = 0;
    r.starts = c.starts.data();
    r.ends = c.ends.data();
    r.requestedClass = 0;
    r.sceneColumnCount = kReceivers;
    r.selectionCount = kReceivers;
    r.selection = e.selection.data();
    r.obstacles.count = c.count;
    r.obstacles.xIntervals = e.x.data();
    r.obstacles.yIntervals = e.y.data();
    r.obstacles.zIntervals = e.z.data();
    mxArray *lengths = 0, *coefficients = 0;
    get_lencoeff(&lengths, &coefficients, r);
    long blocked = 0;
    const size_t M = mxGetM(lengths);
    const double *re = mxGetPr(coefficients), *len = mxGetPr(lengths);
    for (size_t k = 0; k < kReceivers; ++k)
        for (size_t i = 0; i < M; ++i)
            if (re[i + M * k] == 0.0 && len[i + M * k] != 0.0)
                ++blocked;
    mxDestroyArray(lengths);
    mxDestroyArray(coefficients);
    return blocked;
}

void BM_SpecularSearch(benchmark::State &state)
{
    const uint32_t blocks = static_cast<uint32_t>(state.range(0));
    const City &c = city(blocks);
    const SpecularRequest r = requestFor(c, boundFor(blocks));
    uint32_t found = 0;
    for (auto _ : state) {
        SpecularPaths p;
        specularSearch(r, p);
        found = p.count;
        specularFreePaths(p);
    }
    state.counters["paths"] = found;
    state.counters["per_entry"] =
        benchmark::Counter(kReceivers, benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpecularSearch)->ArgName("blocks")->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_SpecularSearchAndEvaluate(benchmark::State &state)
{
    const uint32_t blocks = static_cast<uint32_t>(state.range(0));
    const City &c = city(blocks);
    const SpecularRequest r = requestFor(c, boundFor(blocks));
    uint32_t found = 0;
    for (auto _ : state) {
        SpecularPaths p;
        specularSearch(r, p);
        found = p.count;
        Evaluation e;
        buildEvaluation(e, c, p);
        const long blocked = evaluate(e, c, p.order + 1);
        specularFreePaths(p);
        if (blocked != 0) {
            state.SkipWithError(blocked < 0 ? "more points than a 16-bit table names"
                                            : "rayeval reports a path found as blocked");
            return;
        }
    }
    state.counters["paths"] = found;
}
BENCHMARK(BM_SpecularSearchAndEvaluate)->ArgName("blocks")->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
