// The specular search against a brute-force reference that tries every face
// sequence up to the order with the straightforward formulas and scans
// every box; hand cases with known answers; and rayeval's own evaluation
// of every path found (the touch step must leave none blocked).
#include <fenv.h>
#include <stdint.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "specular.h"
#include "support.h"

namespace {

using unit::bitsOf;

// ---- the reference ---------------------------------------------------------

struct World {
    std::vector<double> boxes;  // N x 6 column-major, as the module takes them
    uint32_t count = 0;
    bool ground = false;
    double z0 = 0.0;
    double maxLength = HUGE_VAL;

    void add(double x0, double x1, double y0, double y1, double z0_, double z1)
    {
        rows.push_back({x0, x1, y0, y1, z0_, z1});
        count = static_cast<uint32_t>(rows.size());
        boxes.assign(6 * static_cast<size_t>(count), 0.0);
        for (uint32_t b = 0; b < count; ++b)
            for (int k = 0; k < 6; ++k)
                boxes[b + count * static_cast<size_t>(k)] = rows[b][k];
    }
    std::vector<std::vector<double>> rows;
};

struct Path {
    uint32_t entry = 0;           // zero-based
    std::vector<int32_t> faces;   // its own order
    std::vector<double> points;   // 3 x m
    double length = 0.0;
};

// The plane and extent of face code `code` (-1 the ground).
struct RefFace {
    int axis;
    double c;
    bool outwardPlus;
    double lo[3], hi[3];
    int box;  // -1 the ground
};

RefFace refFace(const World &w, int32_t code)
{
    RefFace f;
    if (code == -1) {
        f.axis = 2;
        f.c = w.z0;
        f.outwardPlus = true;
        f.lo[0] = f.lo[1] = -HUGE_VAL;
        f.hi[0] = f.hi[1] = HUGE_VAL;
        f.lo[2] = f.hi[2] = w.z0;
        f.box = -1;
        return f;
    }
    const int b = (code - 1) / 6, j = (code - 1) % 6;
    const std::vector<double> &r = w.rows[b];
    f.axis = j / 2;
    f.outwardPlus = j % 2 == 1;
    f.c = r[j];
    for (int a = 0; a < 3; ++a) {
        f.lo[a] = r[2 * a];
        f.hi[a] = r[2 * a + 1];
    }
    f.lo[f.axis] = f.hi[f.axis] = f.c;
    f.box = b;
    return f;
}

bool outside(const RefFace &f, const double *p)
{
    return f.outwardPlus ? p[f.axis] > f.c : p[f.axis] < f.c;
}

bool refBlocked(const World &w, const double *p, const double *q)
{
    for (uint32_t b = 0; b < w.count; ++b) {
        const double *r = w.rows[b].data();
        if (intersects(p, q, r, r + 2, r + 4))
            return true;
    }
    return false;
}

bool refOwnMet(const World &w, int box, const double *p, const double *q)
{
    const double *r = w.rows[box].data();
    return intersects(p, q, r, r + 2, r + 4);
}

// The unit of the touch step, by the library: the gap to the next double.
double refUnit(double c, double a, double b)
{
    const double m = std::max(std::max(fabs(c), fabs(a)), fabs(b));
    return nextafter(m, HUGE_VAL) - m;
}

// One sequence, straightforwardly: images out, reflection points back,
// rectangles, outer sides, the touch step, length, every box scanned.
bool refPath(const World &w, const std::vector<int32_t> &codes, const double *s,
             const double *e, Path &out)
{
    const size_t m = codes.size();
    std::vector<RefFace> f;
    for (int32_t c : codes)
        f.push_back(refFace(w, c));
    std::vector<std::vector<double>> image(m + 1, std::vector<double>(s, s + 3));
    for (size_t i = 0; i < m; ++i) {
        image[i + 1] = image[i];
        image[i + 1][f[i].axis] = 2.0 * f[i].c - image[i][f[i].axis];
    }
    std::vector<double> p(3 * m);
    std::vector<double> next(e, e + 3);
    for (size_t i = m; i-- > 0;) {
        const int a = f[i].axis;
        if (!outside(f[i], next.data()))
            return false;
        const std::vector<double> &src = image[i + 1];
        // The image lies strictly inside (the mirror of an outside point).
        if (outside(f[i], src.data()) || src[a] == f[i].c)
            return false;
        const double t = (f[i].c - src[a]) / (next[a] - src[a]);
        for (int b = 0; b < 3; ++b)
            p[3 * i + b] = b == a ? f[i].c : src[b] + t * (next[b] - src[b]);
        for (int b = 0; b < 3; ++b)
            if (b != a && (p[3 * i + b] < f[i].lo[b] || p[3 * i + b] > f[i].hi[b]))
                return false;
        next.assign(&p[3 * i], &p[3 * i] + 3);
    }
    for (size_t i = 0; i < m; ++i)
        if (!outside(f[i], i == 0 ? s : &p[3 * (i - 1)]))
            return false;
    for (size_t i = 0; i < m; ++i) {
        if (f[i].box < 0)
            continue;
        const int a = f[i].axis;
        const double *prev = i == 0 ? s : &p[3 * (i - 1)];
        const double *nxt = i + 1 < m ? &p[3 * (i + 1)] : e;
        const double u = refUnit(f[i].c, prev[a], nxt[a]);
        bool clear = false;
        for (double k = 1; k <= 1024; k *= 2) {
            p[3 * i + a] = f[i].outwardPlus ? f[i].c + k * u : f[i].c - k * u;
            if (!refOwnMet(w, f[i].box, prev, &p[3 * i]) && !refOwnMet(w, f[i].box, &p[3 * i], nxt)) {
                clear = true;
                break;
            }
        }
        if (!clear)
            return false;
    }
    double length = calcDistance(s, &p[0]);
    for (size_t i = 1; i < m; ++i)
        length += calcDistance(&p[3 * (i - 1)], &p[3 * i]);
    length = length + calcDistance(&p[3 * (m - 1)], e);
    if (!(length <= w.maxLength))
        return false;
    if (refBlocked(w, s, &p[0]) || refBlocked(w, &p[3 * (m - 1)], e))
        return false;
    for (size_t i = 1; i < m; ++i)
        if (refBlocked(w, &p[3 * (i - 1)], &p[3 * i]))
            return false;
    out.faces = codes;
    out.points = p;
    out.length = length;
    return true;
}

// Every sequence of every order up to `order`, in the results' order.
std::vector<Path> bruteForce(const World &w, const std::vector<double> &starts,
                             const std::vector<double> &ends, uint32_t order)
{
    std::vector<int32_t> codes;
    if (w.ground)
        codes.push_back(-1);
    for (uint32_t c = 1; c <= 6 * w.count; ++c)
        codes.push_back(static_cast<int32_t>(c));
    std::vector<Path> found;
    const size_t S = starts.size() / 3;
    for (size_t k = 0; k < S; ++k) {
        for (uint32_t m = 1; m <= order; ++m) {
            std::vector<size_t> at(m, 0);
            for (;;) {
                bool repeats = false;
                std::vector<int32_t> seq(m);
                for (uint32_t i = 0; i < m; ++i) {
                    seq[i] = codes[at[i]];
                    if (i > 0 && seq[i] == seq[i - 1])
                        repeats = true;
                }
                Path p;
                if (!repeats && refPath(w, seq, &starts[3 * k], &ends[3 * k], p)) {
                    p.entry = static_cast<uint32_t>(k);
                    found.push_back(p);
                }
                uint32_t i = m;
                while (i > 0 && ++at[i - 1] == codes.size())
                    at[--i] = 0;
                if (i == 0)
                    break;
            }
        }
    }
    return found;
}

// ---- the module's kernel ----------------------------------------------------

std::vector<Path> search(const World &w, const std::vector<double> &starts,
                         const std::vector<double> &ends, uint32_t order)
{
    SpecularRequest r;
    r.boxes = w.boxes.empty() ? 0 : w.boxes.data();
    r.boxCount = w.count;
    r.starts = starts.data();
    r.ends = ends.data();
    r.entryCount = static_cast<uint32_t>(starts.size() / 3);
    r.order = order;
    r.hasGround = w.ground;
    r.groundZ = w.z0;
    r.maxLength = w.maxLength;
    SpecularPaths out;
    specularSearch(r, out);
    std::vector<Path> paths;
    for (uint32_t k = 0; k < out.count; ++k) {
        Path p;
        p.entry = static_cast<uint32_t>(out.entry[k] - 1);
        uint32_t m = 0;
        for (uint32_t i = 0; i < order; ++i) {
            const int32_t code = out.faces[k * order + i];
            const double *pt = out.points + 3 * (k * order + i);
            if (code == 0) {
                EXPECT_TRUE(isnan(pt[0]) && isnan(pt[1]) && isnan(pt[2]))
                    << "points past the order are NaN";
                continue;
            }
            EXPECT_EQ(m, i) << "no face after a 0";
            ++m;
            p.faces.push_back(code);
            p.points.insert(p.points.end(), pt, pt + 3);
        }
        const double *s = &starts[3 * p.entry], *e = &ends[3 * p.entry];
        p.length = calcDistance(s, &p.points[0]);
        for (uint32_t i = 1; i < m; ++i)
            p.length += calcDistance(&p.points[3 * (i - 1)], &p.points[3 * i]);
        p.length = p.length + calcDistance(&p.points[3 * (m - 1)], e);
        paths.push_back(p);
    }
    specularFreePaths(out);
    return paths;
}

std::string describePath(const Path &p)
{
    std::string s = "entry " + std::to_string(p.entry + 1) + " faces";
    for (int32_t c : p.faces)
        s += " " + std::to_string(c);
    return s;
}

// Same paths in the same order, points and lengths bit for bit.
void expectSamePaths(const std::vector<Path> &expected, const std::vector<Path> &actual)
{
    size_t i = 0, j = 0;
    while (i < expected.size() || j < actual.size()) {
        if (j == actual.size()) {
            ADD_FAILURE() << "the search lost " << describePath(expected[i++]);
            continue;
        }
        if (i == expected.size()) {
            ADD_FAILURE() << "the search found " << describePath(actual[j++]) << ", not a path";
            continue;
        }
        const Path &a = expected[i], &b = actual[j];
        if (a.entry != b.entry || a.faces != b.faces) {
            ADD_FAILURE() << "expected " << describePath(a) << ", got " << describePath(b);
            return;
        }
        for (size_t k = 0; k < a.points.size(); ++k)
            EXPECT_SAME_BITS(b.points[k], a.points[k]) << describePath(a) << " coordinate " << k;
        EXPECT_SAME_BITS(b.length, a.length) << describePath(a);
        ++i;
        ++j;
    }
}

// rayeval's own evaluation of each path: one row visiting its points, in a
// scene column of its own, with the world's boxes.
void expectUnblockedByRayeval(const World &w, const std::vector<double> &starts,
                              const std::vector<double> &ends, const std::vector<Path> &paths)
{
    std::vector<unit::Box> boxes;
    for (const std::vector<double> &r : w.rows)
        boxes.push_back(unit::Box{{r[0], r[1]}, {r[2], r[3]}, {r[4], r[5]}});
    for (const Path &p : paths) {
        const uint32_t m = static_cast<uint32_t>(p.faces.size());
        unit::Scene scene;
        scene.resize(m, 1);
        for (uint32_t i = 0; i < m; ++i) {
            scene.setPoint(i + 1, 1, p.points[3 * i], p.points[3 * i + 1], p.points[3 * i + 2]);
            scene.setCoefficient(i + 1, 1, 1.0);
        }
        const double *s = &starts[3 * p.entry], *e = &ends[3 * p.entry];
        scene.addEntry(1, {s[0], s[1], s[2]}, {e[0], e[1], e[2]});
        std::vector<uint16_t> row(1, 0);
        for (uint32_t i = 0; i < m; ++i)
            row.push_back(static_cast<uint16_t>(i + 1));
        unit::PathTable table = unit::PathTable::fromRows(m + 1, {row});
        unit::BoxLists lists(boxes);
        const unit::Results res =
            unit::evaluate(unit::makeRequest(scene, table, false, 0, lists.set()));
        ASSERT_EQ(1u, res.rows());
        EXPECT_EQ(1.0, res.re(0, 0)) << describePath(p) << " is blocked for rayeval";
        EXPECT_SAME_BITS(res.length(0, 0), p.length) << describePath(p);
    }
}

// ---- random box cities --------------------------------------------------------

// A loose grid of blocks with jittered sides and heights, so that streets,
// corners and roofs occur, with no two bounds in a simple ratio.
World randomCity(std::mt19937_64 &rng, bool ground)
{
    std::uniform_real_distribution<double> unit01(0.0, 1.0);
    World w;
    w.ground = ground;
    w.z0 = ground ? -0.25 * unit01(rng) : 0.0;
    const int n = 3;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (unit01(rng) < 0.2)
                continue;
            const double x0 = 30.0 * i + 4.0 * unit01(rng), y0 = 30.0 * j + 4.0 * unit01(rng);
            const double x1 = x0 + 12.0 + 8.0 * unit01(rng), y1 = y0 + 12.0 + 8.0 * unit01(rng);
            const double zb = unit01(rng) < 0.15 ? 3.0 + 2.0 * unit01(rng) : 0.0;
            w.add(x0, x1, y0, y1, zb, zb + 6.0 + 20.0 * unit01(rng));
        }
    return w;
}

// A point outside every box, in the streets or above the roofs.
std::vector<double> freePoint(std::mt19937_64 &rng, const World &w)
{
    std::uniform_real_distribution<double> unit01(0.0, 1.0);
    for (;;) {
        const double p[3] = {-10.0 + 100.0 * unit01(rng), -10.0 + 100.0 * unit01(rng),
                             w.z0 + 0.5 + 30.0 * unit01(rng) * unit01(rng)};
        if (specularContainingBox(w.boxes.data(), w.count, p) < 0)
            return std::vector<double>(p, p + 3);
    }
}

struct CityCase {
    uint32_t order;
    bool ground;
    double maxLength;
};

class RandomCities : public ::testing::TestWithParam<CityCase> {};

TEST_P(RandomCities, AgreeWithEveryFaceSequence)
{
    const CityCase c = GetParam();
    std::mt19937_64 rng(1000 * c.order + (c.ground ? 7 : 0) + (isinf(c.maxLength) ? 0 : 3));
    size_t total = 0, ofOrder[4] = {0, 0, 0, 0};
    const int cities = c.order == 3 ? 3 : 6;
    for (int city = 0; city < cities; ++city) {
        World w = randomCity(rng, c.ground);
        w.maxLength = c.maxLength;
        std::vector<double> starts, ends;
        const int entries = c.order == 3 ? 3 : 6;
        for (int k = 0; k < entries; ++k) {
            // Consecutive entries share a start at times, as links from one
            // transmitter do.
            const std::vector<double> s = k % 2 == 1 ? std::vector<double>(starts.end() - 3, starts.end())
                                                     : freePoint(rng, w);
            const std::vector<double> e = freePoint(rng, w);
            starts.insert(starts.end(), s.begin(), s.end());
            ends.insert(ends.end(), e.begin(), e.end());
        }
        const std::vector<Path> expected = bruteForce(w, starts, ends, c.order);
        const std::vector<Path> actual = search(w, starts, ends, c.order);
        SCOPED_TRACE("city " + std::to_string(city));
        expectSamePaths(expected, actual);
        expectUnblockedByRayeval(w, starts, ends, actual);
        total += expected.size();
        for (const Path &p : expected)
            ++ofOrder[p.faces.size()];
    }
    // The scenes must exercise every order asked for.
    for (uint32_t m = 1; m <= c.order; ++m)
        EXPECT_GT(ofOrder[m], 0u) << "no path of order " << m << " in " << total;
}

INSTANTIATE_TEST_SUITE_P(Orders, RandomCities,
                         ::testing::Values(CityCase{1, false, HUGE_VAL}, CityCase{1, true, HUGE_VAL},
                                           CityCase{2, false, HUGE_VAL}, CityCase{2, true, HUGE_VAL},
                                           CityCase{2, true, 140.0}, CityCase{3, false, HUGE_VAL},
                                           CityCase{3, true, HUGE_VAL}, CityCase{3, true, 120.0}));

std::vector<Path> pathsOf(const std::vector<Path> &all, size_t m)
{
    std::vector<Path> some;
    for (const Path &p : all)
        if (p.faces.size() == m)
            some.push_back(p);
    return some;
}

// A block city like the benchmark's (blocks of 45 m, streets of 15 m,
// heights 10-40 m), a transmitter in a street and receivers along the
// streets: the scene the visibility prune and the grid are for.
World blockCity(std::mt19937_64 &rng, int n)
{
    std::uniform_real_distribution<double> unit01(0.0, 1.0);
    World w;
    w.ground = true;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            w.add(60.0 * i, 60.0 * i + 45.0, 60.0 * j, 60.0 * j + 45.0, 0.0, 10.0 + 30.0 * unit01(rng));
    return w;
}

struct BlockCase {
    int blocks;
    uint32_t order;
    double height;     // of the transmitter
    double maxLength;
};

class BlockCities : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockCities, AgreeWithEveryFaceSequence)
{
    const BlockCase c = GetParam();
    std::mt19937_64 rng(77 + c.blocks + static_cast<int>(c.height));
    std::uniform_real_distribution<double> unit01(0.0, 1.0);
    World w = blockCity(rng, c.blocks);
    w.maxLength = c.maxLength;
    std::vector<double> starts, ends;
    const double span = 60.0 * c.blocks - 15.0;
    const int entries = c.order == 3 ? 4 : 16;
    for (int k = 0; k < entries; ++k) {
        const double tx[3] = {60.0 * (c.blocks / 2) - 7.5, 60.0 * (c.blocks / 2) + 20.0, c.height};
        const double across = 60.0 * (1 + k % (c.blocks - 1)) - 7.5 + 3.0 * unit01(rng);
        const double along = span * unit01(rng);
        const double rx[3] = {k % 2 ? along : across, k % 2 ? across : along, 1.5};
        starts.insert(starts.end(), tx, tx + 3);
        ends.insert(ends.end(), rx, rx + 3);
    }
    const std::vector<Path> expected = bruteForce(w, starts, ends, c.order);
    const std::vector<Path> actual = search(w, starts, ends, c.order);
    expectSamePaths(expected, actual);
    expectUnblockedByRayeval(w, starts, ends, actual);
    EXPECT_GT(pathsOf(expected, c.order).size(), 0u) << "no path of the highest order";
}

INSTANTIATE_TEST_SUITE_P(Streets, BlockCities,
                         ::testing::Values(BlockCase{5, 2, 25.0, HUGE_VAL}, BlockCase{5, 2, 45.0, HUGE_VAL},
                                           BlockCase{5, 2, 25.0, 200.0}, BlockCase{3, 3, 25.0, HUGE_VAL}));

// ---- hand cases ---------------------------------------------------------------

// How far the touch step moved a face coordinate, in its units.
void expectTouchMove(double moved, double c, double sign, double a, double b)
{
    bool matched = false;
    for (uint32_t k = 1; k <= kTouchCap; k *= 2)
        if (bitsOf(moved) == bitsOf(specularTouchCoordinate(c, sign, k, a, b)))
            matched = true;
    EXPECT_TRUE(matched) << moved << " is not a touch move of " << c;
    EXPECT_TRUE(sign > 0 ? moved > c : moved < c);
}

TEST(SpecularHand, OneWallMirrorPoint)
{
    World w;
    w.add(10, 12, -50, 50, 0, 20);   // face 1: x = 10, facing -x
    const std::vector<double> s = {0, 0, 1.5}, e = {4, 8, 1.5};
    const std::vector<Path> all = search(w, s, e, 2);
    ASSERT_EQ(1u, all.size());
    const Path &p = all[0];
    EXPECT_EQ(std::vector<int32_t>({1}), p.faces);
    // Mirror of the start: (20, 0, 1.5); towards (4, 8): x = 10 at y = 5.
    EXPECT_EQ(5.0, p.points[1]);
    EXPECT_EQ(1.5, p.points[2]);
    expectTouchMove(p.points[0], 10.0, -1.0, 0.0, 4.0);
    EXPECT_NEAR(sqrt(320.0), p.length, 1e-12);
    expectUnblockedByRayeval(w, s, e, all);
}

TEST(SpecularHand, StreetCanyonTwoBounces)
{
    World w;
    w.add(-20, -10, -100, 100, 0, 30);  // face 2: x = -10, facing +x
    w.add(10, 20, -100, 100, 0, 30);    // face 7: x = 10, facing -x
    const std::vector<double> s = {0, 0, 2}, e = {0, 40, 2};
    const std::vector<Path> all = search(w, s, e, 2);
    const std::vector<Path> one = pathsOf(all, 1), two = pathsOf(all, 2);
    ASSERT_EQ(2u, one.size());
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(std::vector<int32_t>({2, 7}), two[0].faces);
    EXPECT_EQ(std::vector<int32_t>({7, 2}), two[1].faces);
    // -10 then 10: images (-20, 0), (40, 0); points (-10, 10) and (10, 30);
    // the other way round the mirror image of that.
    for (const Path &p : two) {
        EXPECT_NEAR(10.0, p.points[1], 1e-12);
        EXPECT_NEAR(30.0, p.points[4], 1e-12);
    }
    EXPECT_GT(0.0, two[0].points[0]);
    EXPECT_LT(0.0, two[1].points[0]);
    for (const Path &p : two)
        EXPECT_NEAR(sqrt(40.0 * 40.0 + 40.0 * 40.0), p.length, 1e-12);
    EXPECT_TRUE(all[0].faces.size() == 1 && all[1].faces.size() == 1) << "order 1 comes first";
    expectUnblockedByRayeval(w, s, e, all);
}

TEST(SpecularHand, CornerOfTwoWallsOnePath)
{
    World w;
    w.add(10, 20, -100, 20, 0, 30);     // face 1: x = 10, facing -x
    w.add(-100, 10, 20, 30, 0, 30);     // face 9: y = 20, facing -y
    const std::vector<double> s = {0, 0, 2}, e = {2, 10, 2};
    const std::vector<Path> all = search(w, s, e, 2);
    const std::vector<Path> two = pathsOf(all, 2);
    ASSERT_EQ(1u, two.size());
    // The image through the corner's edge (10, 20) is (20, 40); the line
    // from the end towards it meets y = 20 first (at x = 8), so the wall
    // x = 10 comes first.
    EXPECT_NEAR(sqrt(18.0 * 18.0 + 30.0 * 30.0), two[0].length, 1e-12);
    EXPECT_EQ(std::vector<int32_t>({1, 9}), two[0].faces);
    EXPECT_NEAR(8.0, two[0].points[3], 1e-12);
    EXPECT_NEAR(10.0 + 20.0 / 3.0, two[0].points[1], 1e-12);
    expectUnblockedByRayeval(w, s, e, all);
}

TEST(SpecularHand, GroundTwoRay)
{
    World w;
    w.ground = true;
    w.z0 = 0.0;
    const std::vector<double> s = {0, 0, 30}, e = {30, 0, 10};
    const std::vector<Path> all = search(w, s, e, 3);
    ASSERT_EQ(1u, all.size()) << "the ground cannot follow the ground";
    EXPECT_EQ(std::vector<int32_t>({-1}), all[0].faces);
    // Not moved: the ground never blocks.  sqrt(30^2 + 40^2) = 50 exactly.
    EXPECT_EQ(0.0, all[0].points[2]);
    EXPECT_EQ(22.5, all[0].points[0]);
    EXPECT_EQ(50.0, all[0].length);
    // An end on the ground does not reflect off it: the search finds no
    // path, which is why the gateway refuses such an end (and one below).
    const std::vector<double> onGround = {30, 0, 0};
    EXPECT_TRUE(search(w, s, onGround, 2).empty());
}

// A segment that grazes another box's edge: the search keeps the path
// exactly when rayeval, handed the same points, reports it unblocked.
TEST(SpecularHand, GrazingAnotherBoxDecidedAsRayeval)
{
    const std::vector<double> s = {0, 0, 1.5}, e = {0, 10, 1.5};
    // The segment to the mirror point (10, 5, 1.5) runs along y = x / 2.
    // blocked: 1 met, 0 not met, -1 a tie that the rounding decides.
    // A segment in a box's face plane meets the box when it runs along its
    // bottom (a zero direction counts as an infinitesimal step upwards).
    struct Variant {
        double y0, y1, bottom, top;
        int blocked;
    } variants[] = {
        {2, 6, 0, 5, -1},                // box [1 4] x [2 6]: its edge (4, 2) on the segment
        {2.000001, 6, 0, 5, 0},          // just beside it
        {-10, 3, 1.5, 5, 1},             // box [1 4] x [-10 3]: the segment in its bottom plane
        {-10, 3, 1.5000001, 5, 0},       // just below it
        {-10, 3, 0, 1.5, 0},             // the segment in its top plane
    };
    int decided[2] = {0, 0};
    for (const Variant &v : variants) {
        World wall;
        wall.add(10, 12, -50, 50, 0, 20);
        const std::vector<Path> free = search(wall, s, e, 1);
        ASSERT_EQ(1u, free.size());
        World w = wall;
        w.add(1, 4, v.y0, v.y1, v.bottom, v.top);
        std::vector<Path> found;
        for (const Path &p : search(w, s, e, 1))
            if (p.faces[0] == 1)   // the other box has faces of its own
                found.push_back(p);
        // rayeval on the points the wall alone gives (the other box does not
        // change them: the touch step looks at the wall only).
        const double *p = free[0].points.data();
        const bool blocked = refBlocked(w, s.data(), p) || refBlocked(w, p, e.data());
        if (v.blocked >= 0) {
            EXPECT_EQ(v.blocked == 1, blocked) << "the variant is built to be " << v.blocked;
        }
        ++decided[blocked ? 1 : 0];
        EXPECT_EQ(blocked ? 0u : 1u, found.size()) << "variant " << v.y0 << " " << v.y1 << " " << v.bottom;
        if (!found.empty()) {
            expectSamePaths(free, found);
            expectUnblockedByRayeval(w, s, e, found);
        }
    }
    EXPECT_GT(decided[0], 0);
    EXPECT_GT(decided[1], 0);
}

// The touch step's unit follows the largest coordinate on the axis, so that
// a face at 0 moves by steps the segments' rounding can see.
TEST(SpecularHand, TouchUnitForAFaceAtZero)
{
    World w;
    w.add(0, 2, -1000, 1000, 0, 20);  // face 1: x = 0, facing -x
    const std::vector<double> s = {-1000, 0, 1.5}, e = {-600, 800, 1.5};
    const std::vector<Path> all = search(w, s, e, 1);
    ASSERT_EQ(1u, all.size());
    expectTouchMove(all[0].points[0], 0.0, -1.0, -1000.0, -600.0);
    EXPECT_LT(all[0].points[0], -1e-14) << "a move that rounding in the segments can see";
    expectUnblockedByRayeval(w, s, e, all);
}

TEST(SpecularHand, MaxLengthLeavesOutLongerPathsOnly)
{
    World w;
    w.add(-20, -10, -100, 100, 0, 30);
    w.add(10, 20, -100, 100, 0, 30);
    const std::vector<double> s = {0, 0, 2}, e = {0, 40, 2};
    const std::vector<Path> all = search(w, s, e, 2);
    ASSERT_EQ(4u, all.size());
    for (const Path &p : all) {
        World bounded = w;
        bounded.maxLength = p.length;
        const std::vector<Path> kept = search(bounded, s, e, 2);
        size_t notLonger = 0, shorter = 0;
        for (const Path &q : all) {
            notLonger += q.length <= p.length ? 1 : 0;
            shorter += q.length < p.length ? 1 : 0;
        }
        EXPECT_EQ(notLonger, kept.size()) << "a bound equal to a path's length keeps it";
        bounded.maxLength = nextafter(p.length, 0.0);
        EXPECT_EQ(shorter, search(bounded, s, e, 2).size());
    }
}

// Faces of boxes that touch: a point moved off one box into its neighbour
// leaves the path blocked.
TEST(SpecularHand, FaceCoveredByATouchingBox)
{
    World w;
    w.add(10, 12, -50, 50, 0, 20);
    w.add(8, 10, -50, 50, 0, 20);   // covers face 1 exactly
    const std::vector<double> s = {0, 0, 1.5}, e = {4, 8, 1.5};
    for (const Path &p : search(w, s, e, 2))
        EXPECT_NE(1, p.faces[0]) << "face 1 is not exposed";
}

// ---- coordinates at the bound ------------------------------------------------

class RoundingMode {
public:
    explicit RoundingMode(int mode) : saved_(fegetround()) { fesetround(mode); }
    ~RoundingMode() { fesetround(saved_); }

private:
    int saved_;
};

// Scenes whose coordinates reach the gateway's bound B: their images grow
// to about 7B at order 3 and their segments to about 8B.  In every
// rounding mode the search must find the paths the exact image method has
// (the reference computes with the same expressions, so the two agree bit
// for bit), with finite points and lengths; the scenes are built so that
// each kind of path exists, so a bound too large for the search's squares
// shows as an infinite length, a lost path or a path found in one mode
// only.
TEST(SpecularBound, ScenesAtTheCoordinateBoundInEveryRoundingMode)
{
    const double B = kSpecularCoordinateBound;
    struct Scene {
        const char *name;
        World world;
        std::vector<double> starts, ends;
        uint32_t order;
        size_t paths;   // found in every mode
    };
    std::vector<Scene> scenes;
    {
        // Ends B apart on each side of the ground point (0, 0, 0).
        Scene c{"ground point midway", World(), {0, -B, 1}, {0, B, 1}, 1, 1};
        c.world.ground = true;
        scenes.push_back(c);
    }
    {
        // A wall x = 0.9 B, the start's image at 2.6 B.
        Scene c{"wall at the bound", World(), {-0.8 * B, 0, 0}, {-0.8 * B, 0.45 * B, 0}, 1, 1};
        c.world.add(0.9 * B, B, -0.9 * B, 0.9 * B, -0.9 * B, 0.9 * B);
        scenes.push_back(c);
    }
    {
        // A canyon of walls x = -0.99 B and x = 0.99 B over the ground
        // z = -B, the start beside one wall: its images along x reach
        // 2.96 B, -4.94 B and 6.92 B.
        Scene c{"canyon at the bound", World(), {-0.98 * B, -0.9 * B, 0.5 * B, -0.98 * B, -0.9 * B, 0.5 * B},
                {-0.98 * B, 0.9 * B, -0.5 * B, 0.97 * B, 0.8 * B, 0.9 * B}, 3, 0};
        c.world.ground = true;
        c.world.z0 = -B;
        c.world.add(0.99 * B, B, -B, B, -B, B);
        c.world.add(-B, -0.99 * B, -B, B, -B, B);
        scenes.push_back(c);
    }
    const struct {
        const char *name;
        int mode;
    } modes[] = {{"to nearest", FE_TONEAREST},
                 {"downward", FE_DOWNWARD},
                 {"upward", FE_UPWARD},
                 {"toward zero", FE_TOWARDZERO}};
    for (Scene &c : scenes) {
        SCOPED_TRACE(c.name);
        size_t nearest = 0;
        for (const auto &m : modes) {
            SCOPED_TRACE(m.name);
            std::vector<Path> expected, actual;
            {
                RoundingMode mode(m.mode);
                expected = bruteForce(c.world, c.starts, c.ends, c.order);
                actual = search(c.world, c.starts, c.ends, c.order);
            }
            expectSamePaths(expected, actual);
            for (const Path &p : actual) {
                for (double v : p.points)
                    EXPECT_TRUE(isfinite(v)) << describePath(p);
                EXPECT_TRUE(p.length <= 80.0 * B) << describePath(p) << " length " << p.length;
            }
            if (m.mode == FE_TONEAREST) {
                nearest = actual.size();
                expectUnblockedByRayeval(c.world, c.starts, c.ends, actual);
                for (uint32_t order = 1; order <= c.order; ++order)
                    EXPECT_GT(pathsOf(actual, order).size(), 0u) << "no path of order " << order;
                if (c.paths != 0) {
                    EXPECT_EQ(c.paths, actual.size());
                }
            } else {
                EXPECT_EQ(nearest, actual.size()) << "the paths of round-to-nearest";
            }
        }
    }
}

TEST(SpecularHand, ContainingBox)
{
    World w;
    w.add(0, 1, 0, 1, 0, 1);
    w.add(2, 3, 0, 1, 0, 1);
    const double inside[3] = {2.5, 0.5, 0.5}, onFace[3] = {1, 0.5, 0.5}, out[3] = {1.5, 0.5, 0.5};
    EXPECT_EQ(1, specularContainingBox(w.boxes.data(), w.count, inside));
    EXPECT_EQ(0, specularContainingBox(w.boxes.data(), w.count, onFace));
    EXPECT_EQ(-1, specularContainingBox(w.boxes.data(), w.count, out));
}

} // namespace
