// The benchmark scenes, generated from fixed seeds by one piece of code, so
// that the Google Benchmark programs, the case files read by Octave and the
// loader runners (native, 32-bit Linux, Windows under wine) all evaluate the
// very same numbers.
//
//   benchmarkScene()      20,000 paths of 1-3 random points on a 200 m site,
//                         8 entries over 8 scene columns, 32 boxes.
//   cityScene(32)         a 32 x 32 grid of city blocks (1,024 buildings), a
//                         line-of-sight link along one street, 2,000
//                         scatterers on facades and in the street within
//                         three blocks of it, 12,000 paths of 1-3 points
//                         chosen near each other, 8 snapshots over 4 scene
//                         columns.
//   cityScene(128)        the same link, scatterers and paths inside a
//                         128 x 128 city (16,384 buildings); the extra
//                         buildings are far away and block nothing, so the
//                         results equal those of cityScene(32) bit for bit.
//   boxSweep(n)           the city's link and the first rows of its paths
//                         among the n buildings nearest to the link.
//   rowSweep(r)           the 32 x 32 city with its first r paths.
//   entrySweep(s)         the 32 x 32 city, fewer paths, s entries.
//   driveScene(s)         the 32 x 32 city and its paths with s snapshots of
//                         a link whose ends drive two and one blocks along
//                         the street over all of them (the scale-out
//                         benchmark: many entries of ordinary paths).
//
// Plain data in the layouts of the call's arguments; nothing here knows the
// host or the module.
#ifndef RAYEVAL_BENCH_SCENES_H
#define RAYEVAL_BENCH_SCENES_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene_generator.h"

namespace benchscenes {

using scenegen::Random;

struct Scene {
    std::string name;
    uint32_t O = 0, V = 0;           // scene points, scene columns
    std::vector<double> positions;   // 3 x V x O
    std::vector<double> coeffRe, coeffIm;  // O x V
    uint32_t rows = 0, columns = 0, pages = 0; // pages 0: two-dimensional table
    std::vector<uint16_t> table;     // rows x columns (x pages), column-major
    uint8_t requestedClass = 1;
    std::vector<int32_t> selection;  // S one-based scene columns
    std::vector<double> starts, ends; // 3 x S
    uint32_t boxes = 0;
    std::vector<double> boxX, boxY, boxZ; // 3 x N: rows 1 and 2 bound box i

    uint32_t entries() const { return static_cast<uint32_t>(selection.size()); }

    void addBox(double x0, double x1, double y0, double y1, double z0, double z1)
    {
        const double x[3] = {x0, x1, 0}, y[3] = {y0, y1, 0}, z[3] = {z0, z1, 0};
        boxX.insert(boxX.end(), x, x + 3);
        boxY.insert(boxY.end(), y, y + 3);
        boxZ.insert(boxZ.end(), z, z + 3);
        ++boxes;
    }
    void dropBoxes()
    {
        boxes = 0;
        boxX.clear();
        boxY.clear();
        boxZ.clear();
    }
    // Keeps only the first r rows of the (two-dimensional) table.
    void keepRows(uint32_t r)
    {
        std::vector<uint16_t> t(static_cast<size_t>(r) * columns);
        for (uint32_t c = 0; c < columns; ++c)
            for (uint32_t i = 0; i < r; ++i)
                t[i + r * c] = table[i + rows * c];
        table.swap(t);
        rows = r;
    }
    // The number of admitted rows, as the module counts them (two-dimensional).
    uint32_t admittedRows() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < rows; ++i) {
            const uint16_t c = table[i], p = table[i + rows];
            n += (c == requestedClass || c == 0) && p != 0;
        }
        return n;
    }
    uint64_t cells() const { return static_cast<uint64_t>(admittedRows()) * entries(); }
};

// ---- scene 1: the fixed scene the benchmarks started with ----------------

inline Scene benchmarkScene()
{
    const uint32_t kPaths = 20000, kColumns = 4, kPoints = 400, kSceneColumns = 8;
    const uint32_t kEntries = 8, kBoxes = 32;
    Scene s;
    s.name = "benchmark scene";
    s.O = kPoints;
    s.V = kSceneColumns;
    s.rows = kPaths;
    s.columns = kColumns;
    s.requestedClass = 1;
    Random rng(0x5eed2024);
    // A 200 m x 200 m site up to 30 m high; scene columns are jittered
    // copies of one set of points, as for a moving receiver.
    s.positions.resize(3 * kSceneColumns * kPoints);
    for (uint32_t p = 0; p < kPoints; ++p) {
        const double x = rng.uniform(0, 200), y = rng.uniform(0, 200), z = rng.uniform(0, 30);
        for (uint32_t v = 0; v < kSceneColumns; ++v) {
            double *q = &s.positions[3 * (v + kSceneColumns * p)];
            q[0] = x + rng.uniform(-0.5, 0.5);
            q[1] = y + rng.uniform(-0.5, 0.5);
            q[2] = z + rng.uniform(-0.5, 0.5);
        }
    }
    s.coeffRe.resize(kPoints * kSceneColumns);
    s.coeffIm.resize(kPoints * kSceneColumns);
    for (size_t n = 0; n < s.coeffRe.size(); ++n) {
        const double magnitude = rng.uniform(0.05, 0.95), phase = rng.uniform(-M_PI, M_PI);
        s.coeffRe[n] = magnitude * cos(phase);
        s.coeffIm[n] = magnitude * sin(phase);
    }
    for (uint32_t k = 0; k < kEntries; ++k) {
        s.selection.push_back(static_cast<int32_t>(k + 1));
        const double a[3] = {rng.uniform(10, 40), rng.uniform(10, 40), rng.uniform(1, 2)};
        const double e[3] = {rng.uniform(160, 190), rng.uniform(160, 190), rng.uniform(1, 2)};
        s.starts.insert(s.starts.end(), a, a + 3);
        s.ends.insert(s.ends.end(), e, e + 3);
    }
    // Buildings: footprints of 2 to 6 m, 2 to 15 m tall, some written with
    // the upper y bound first.
    for (uint32_t b = 0; b < kBoxes; ++b) {
        const double x = rng.uniform(0, 190), y = rng.uniform(0, 190);
        const double w = rng.uniform(2, 6), d = rng.uniform(2, 6), h = rng.uniform(2, 15);
        s.addBox(x, x + w, y + d, y, 0, h);
    }
    s.table.assign(kPaths * kColumns, 0);
    for (uint32_t r = 0; r < kPaths; ++r) {
        const uint32_t c = rng.below(20);
        s.table[r] = static_cast<uint16_t>(c < 14 ? 0 : c < 19 ? 1 : 2);
        const uint32_t n = 1 + rng.below(3);
        for (uint32_t j = 1; j <= n; ++j)
            s.table[r + kPaths * j] = static_cast<uint16_t>(1 + rng.below(kPoints));
    }
    return s;
}

// ---- scenes 2 and 3: a city ------------------------------------------------

// Blocks of 45 m with 15 m streets: block (i, j) covers
// [60 i, 60 i + 45] x [60 j, 60 j + 45].  Block indices run from
// kCityFirst(n) to kCityFirst(n) + n - 1 on both axes, so that every city
// contains the 32 x 32 one at the same coordinates.
const double kPitch = 60.0, kBlock = 45.0;

inline int32_t cityFirst(uint32_t n) { return -static_cast<int32_t>((n - 32) / 2); }

// Building height of block (i, j), 10 to 40 m, a function of the block
// alone, so that it is the same in every city.
inline double blockHeight(int32_t i, int32_t j)
{
    Random r(0xb10c0000ull ^ (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) ^
             static_cast<uint32_t>(j));
    r.next();
    return 10.0 + 30.0 * r.unit();
}

// The link runs along the street between block rows 15 and 16, from the
// middle of block column 10 to the middle of block column 20, 1.5 m up.
const double kLinkY = 15 * kPitch + kBlock + 7.5;
const double kLinkX0 = 10 * kPitch + 22.5, kLinkX1 = 20 * kPitch + 22.5;
// Scatterers lie within three blocks of the link.
const int32_t kNearI0 = 10 - 3, kNearI1 = 20 + 3, kNearJ0 = 15 - 3 + 1, kNearJ1 = 16 + 3 - 1;

struct CityPlan {
    uint32_t paths = 12000, entries = 8, sceneColumns = 4;
};

// The buildings of an n x n city, nearest to the link's middle first when
// `nearestFirst`, else row by row.
inline void addCityBoxes(Scene &s, uint32_t n, bool nearestFirst, uint32_t limit)
{
    struct B {
        int32_t i, j;
        double d;
    };
    std::vector<B> all;
    const int32_t f = cityFirst(n);
    const double cx = 0.5 * (kLinkX0 + kLinkX1), cy = kLinkY;
    for (int32_t j = f; j < f + static_cast<int32_t>(n); ++j)
        for (int32_t i = f; i < f + static_cast<int32_t>(n); ++i) {
            const double x = i * kPitch + 22.5 - cx, y = j * kPitch + 22.5 - cy;
            all.push_back(B{i, j, x * x + y * y});
        }
    if (nearestFirst)
        std::stable_sort(all.begin(), all.end(), [](const B &a, const B &b) { return a.d < b.d; });
    for (size_t k = 0; k < all.size() && k < limit; ++k) {
        const double x = all[k].i * kPitch, y = all[k].j * kPitch;
        s.addBox(x, x + kBlock, y, y + kBlock, 0, blockHeight(all[k].i, all[k].j));
    }
}

// Link, scatterers and paths (everything but the buildings), the same for
// every city size.
inline Scene cityContent(const CityPlan &plan)
{
    Scene s;
    const uint32_t O = 2000, V = plan.sceneColumns, S = plan.entries;
    s.O = O;
    s.V = V;
    s.columns = 4;
    s.requestedClass = 1;
    Random rng(0xc17e2024);

    // Scatterers: 45 % on the facades that line the link's street, 15 % in
    // that street (vehicles and street furniture, moving a little from
    // column to column), the rest on any facade of a nearby building or in
    // a nearby street.  Facade points lie 5 cm in front of the facade, so
    // that their own building does not block them.
    s.positions.resize(3 * static_cast<size_t>(V) * O);
    for (uint32_t p = 0; p < O; ++p) {
        double x, y, z;
        bool moving = false;
        const uint32_t kind = rng.below(20);
        int32_t i = kNearI0 + static_cast<int32_t>(rng.below(kNearI1 - kNearI0 + 1));
        int32_t j = kNearJ0 + static_cast<int32_t>(rng.below(kNearJ1 - kNearJ0 + 1));
        if (kind < 9)
            j = rng.chance(50) ? 15 : 16;
        const double bx = i * kPitch, by = j * kPitch;
        const double h = blockHeight(i, j);
        const double along = rng.uniform(0.5, kBlock - 0.5);
        if (kind < 9) {
            x = bx + along;
            y = j == 15 ? by + kBlock + 0.05 : by - 0.05;
            z = rng.uniform(1.0, h - 1.0);
        } else if (kind < 12) {
            x = bx + rng.uniform(0.0, kPitch);
            y = 15 * kPitch + kBlock + rng.uniform(1.5, 13.5);
            z = rng.uniform(0.3, 3.0);
            moving = true;
        } else if (kind < 17) {
            z = rng.uniform(1.0, h - 1.0);
            switch (rng.below(4)) {
            case 0: x = bx - 0.05; y = by + along; break;
            case 1: x = bx + kBlock + 0.05; y = by + along; break;
            case 2: x = bx + along; y = by - 0.05; break;
            default: x = bx + along; y = by + kBlock + 0.05; break;
            }
        } else {
            // In the street east of or north of block (i, j).
            if (rng.chance(50)) {
                x = bx + kBlock + rng.uniform(1.5, 13.5);
                y = by + rng.uniform(0.0, kPitch);
            } else {
                x = bx + rng.uniform(0.0, kPitch);
                y = by + kBlock + rng.uniform(1.5, 13.5);
            }
            z = rng.uniform(0.3, 3.0);
            moving = true;
        }
        const double vx = moving ? rng.uniform(-0.4, 0.4) : 0.0;
        const double vy = moving ? rng.uniform(-0.4, 0.4) : 0.0;
        for (uint32_t v = 0; v < V; ++v) {
            double *q = &s.positions[3 * (v + static_cast<size_t>(V) * p)];
            q[0] = x + vx * v;
            q[1] = y + vy * v;
            q[2] = z;
        }
    }
    // Complex coefficients, never zero: magnitudes -40 to -6 dB, any phase,
    // changing from column to column.
    s.coeffRe.resize(static_cast<size_t>(O) * V);
    s.coeffIm.resize(static_cast<size_t>(O) * V);
    for (size_t n = 0; n < s.coeffRe.size(); ++n) {
        const double magnitude = pow(10.0, rng.uniform(-2.0, -0.3)), phase = rng.uniform(-M_PI, M_PI);
        s.coeffRe[n] = magnitude * cos(phase);
        s.coeffIm[n] = magnitude * sin(phase);
    }
    // Entries: snapshot k uses scene column 1 + k * V / S; both link ends
    // move a little from snapshot to snapshot.
    for (uint32_t k = 0; k < S; ++k) {
        s.selection.push_back(static_cast<int32_t>(1 + static_cast<uint64_t>(k) * V / S));
        const double a[3] = {kLinkX0 + 0.7 * k, kLinkY - 2.0 + 0.05 * k, 1.5};
        const double e[3] = {kLinkX1 - 0.4 * k, kLinkY + 2.0 - 0.03 * k, 1.5};
        s.starts.insert(s.starts.end(), a, a + 3);
        s.ends.insert(s.ends.end(), e, e + 3);
    }
    // Neighbours for multi-point paths: points within 40 m (by the first
    // column's positions), found through a 40 m grid.
    const double cell = 40.0, gx0 = kNearI0 * kPitch - 20, gy0 = kNearJ0 * kPitch - 20;
    const uint32_t gw = 32, gh = 24;
    std::vector<std::vector<uint16_t>> grid(gw * gh);
    auto cellOf = [&](uint32_t p, uint32_t &cx, uint32_t &cy) {
        const double *q = &s.positions[3 * static_cast<size_t>(V) * p];
        cx = static_cast<uint32_t>(std::max(0.0, std::min(gw - 1.0, floor((q[0] - gx0) / cell))));
        cy = static_cast<uint32_t>(std::max(0.0, std::min(gh - 1.0, floor((q[1] - gy0) / cell))));
    };
    for (uint32_t p = 0; p < O; ++p) {
        uint32_t cx, cy;
        cellOf(p, cx, cy);
        grid[cx + gw * cy].push_back(static_cast<uint16_t>(p));
    }
    auto near = [&](uint32_t p) -> uint32_t {
        uint32_t cx, cy;
        cellOf(p, cx, cy);
        std::vector<uint16_t> c;
        for (uint32_t y = cy > 0 ? cy - 1 : 0; y <= std::min(gh - 1, cy + 1); ++y)
            for (uint32_t x = cx > 0 ? cx - 1 : 0; x <= std::min(gw - 1, cx + 1); ++x)
                for (uint16_t q : grid[x + gw * y])
                    if (q != p)
                        c.push_back(q);
        return c.empty() ? rng.below(O) : c[rng.below(static_cast<uint32_t>(c.size()))];
    };
    // Paths: 30 % one point, 40 % two, 30 % three; classes 0 (70 %),
    // 1 (25 %) and 2 (5 %, not evaluated: the requested class is 1).
    s.rows = plan.paths;
    s.table.assign(static_cast<size_t>(s.rows) * s.columns, 0);
    for (uint32_t r = 0; r < s.rows; ++r) {
        const uint32_t c = rng.below(20);
        s.table[r] = static_cast<uint16_t>(c < 14 ? 0 : c < 19 ? 1 : 2);
        const uint32_t kind = rng.below(10);
        const uint32_t n = kind < 3 ? 1 : kind < 7 ? 2 : 3;
        uint32_t p = rng.below(O);
        for (uint32_t j = 1; j <= n; ++j) {
            s.table[r + s.rows * j] = static_cast<uint16_t>(p + 1);
            p = near(p);
        }
    }
    return s;
}

inline Scene cityScene(uint32_t blocks)
{
    Scene s = cityContent(CityPlan());
    s.name = "city " + std::to_string(blocks) + "x" + std::to_string(blocks);
    addCityBoxes(s, blocks, false, blocks * blocks);
    return s;
}

// ---- scene 4: the sweeps ----------------------------------------------------

// Box counts 1, 4, ... 16384 (powers of 4): the n buildings of the
// 128 x 128 city nearest to the link's middle, with the first 1,500 paths.
inline std::vector<uint32_t> boxSweepCounts() { return {1, 4, 16, 64, 256, 1024, 4096, 16384}; }
const uint32_t kBoxSweepRows = 1500;

inline Scene boxSweep(uint32_t n)
{
    CityPlan plan;
    plan.paths = kBoxSweepRows;
    Scene s = cityContent(plan);
    s.name = "boxes " + std::to_string(n);
    addCityBoxes(s, 128, true, n);
    return s;
}

// Row counts 750 ... 24,000 in the 32 x 32 city, 8 entries.
inline std::vector<uint32_t> rowSweepCounts() { return {750, 1500, 3000, 6000, 12000, 24000}; }

inline Scene rowSweep(uint32_t r)
{
    CityPlan plan;
    plan.paths = r;
    Scene s = cityContent(plan);
    s.name = "rows " + std::to_string(r);
    addCityBoxes(s, 32, false, 32 * 32);
    return s;
}

// Entry counts 1 ... 32 over the 4 scene columns, 1,500 paths.
inline std::vector<uint32_t> entrySweepCounts() { return {1, 2, 4, 8, 16, 32}; }
const uint32_t kEntrySweepRows = 1500;

inline Scene entrySweep(uint32_t entries)
{
    CityPlan plan;
    plan.paths = kEntrySweepRows;
    plan.entries = entries;
    Scene s = cityContent(plan);
    s.name = "entries " + std::to_string(entries);
    addCityBoxes(s, 32, false, 32 * 32);
    return s;
}

// ---- the scale-out benchmark: many snapshots of one drive -----------------

// The city 32 x 32 with `entries` snapshots over its 4 scene columns.  The
// city's own snapshots step 0.7 m apart, which for thousands of them would
// run the link out of its street; here the start covers 120 m and the end
// 60 m over all the snapshots, whatever their number, so that every
// snapshot sees the same kind of street and the cost per cell stays that of
// the city's paths.  The points, coefficients and paths are the city's own:
// cityContent draws nothing for the entries.
inline Scene driveScene(uint32_t entries)
{
    CityPlan plan;
    plan.entries = entries;
    Scene s = cityContent(plan);
    s.name = "drive " + std::to_string(entries);
    s.starts.clear();
    s.ends.clear();
    for (uint32_t k = 0; k < entries; ++k) {
        const double f = entries > 1 ? static_cast<double>(k) / (entries - 1) : 0.0;
        const double a[3] = {kLinkX0 + 120.0 * f, kLinkY - 2.0 + 4.0 * f, 1.5};
        const double e[3] = {kLinkX1 - 60.0 * f, kLinkY + 2.0 - 3.0 * f, 1.5};
        s.starts.insert(s.starts.end(), a, a + 3);
        s.ends.insert(s.ends.end(), e, e + 3);
    }
    addCityBoxes(s, 32, false, 32 * 32);
    return s;
}

} // namespace benchscenes

#endif // RAYEVAL_BENCH_SCENES_H
