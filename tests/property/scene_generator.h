// Seeded random scenes for rayeval, and an independent model of what a call
// on them must give.  Shared by the property checks (which run in every
// build) and the agreement generator (which writes the scenes to a file for
// the other builds), so the scenes are plain data, not host arrays.  The
// benchmark draws its fixed scene from the same random source.
//
// The random source is our own small generator, not <random>: the scene
// for a seed is then the same in every build and with every library.
#ifndef RAYEVAL_TESTS_SCENE_GENERATOR_H
#define RAYEVAL_TESTS_SCENE_GENERATOR_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace scenegen {

// splitmix64: small, fast and good enough to spread seeds.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in 0 .. n-1 (n > 0); the tiny modulo bias does not matter here.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(below(hi - lo + 1)); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // Uniform in [0, 1) with 53 random bits.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// A rayeval call on valid input, as plain data.  Layouts are those of the
// call's arguments: positions 3 x V x O, coefficients O x V, path table
// rows x columns (x pages), starts and ends 3 x S, box axes 3 x N.
struct Scene {
    uint32_t O = 0, V = 0;
    std::vector<double> positions;
    std::vector<double> coefRe, coefIm;
    bool complexCoefficients = false;

    uint32_t rows = 0, columns = 2, pages = 0; // pages 0: two-dimensional table
    bool eightBit = true;
    std::vector<uint16_t> table;
    uint8_t requestedClass = 0;

    std::vector<int32_t> selection;
    std::vector<double> starts, ends;

    bool withObstacles = false; // a seventh argument
    uint32_t boxes = 0;
    std::vector<double> bx, by, bz;

    uint32_t selectionCount() const { return static_cast<uint32_t>(selection.size()); }
    uint32_t tablePages() const { return pages == 0 ? 1 : pages; }
    uint16_t pathElement(uint32_t r, uint32_t c, uint32_t g) const
    {
        return table[r + rows * (c + columns * g)];
    }
    const double *position(uint32_t v, uint32_t p) const // v 0-based, p 1-based
    {
        return &positions[3 * (v + V * (p - 1))];
    }
};

// Coordinates mostly on a coarse binary grid, so that boxes can be placed
// with faces and edges exactly on path points and segment midpoints; now
// and then an arbitrary value, so that rounding gets its share too.
inline double gridValue(Random &rnd)
{
    if (rnd.chance(15))
        return (rnd.unit() - 0.5) * 9.0;
    return rnd.range(-16, 16) * 0.25;
}

inline void randomPoint(Random &rnd, double *p)
{
    for (int a = 0; a < 3; ++a)
        p[a] = gridValue(rnd);
}

// A coefficient: exact zeros (both parts, either sign), parts that are zero
// on their own, and otherwise magnitudes around 1, so that products of a few
// of them stay far from underflow and overflow.
inline void randomCoefficient(Random &rnd, bool complexScene, double *re, double *im)
{
    const uint32_t kind = rnd.below(20);
    const double mag = 0.125 + rnd.unit() * 4.0;
    const double angle = (rnd.unit() - 0.5) * 6.283185307179586;
    *im = 0.0;
    if (kind == 0) {
        *re = 0.0;
        *im = 0.0;
    } else if (kind == 1) {
        *re = -0.0;
        *im = rnd.chance(50) ? -0.0 : 0.0;
    } else if (kind == 2) {
        *re = rnd.chance(50) ? 0.0 : -0.0;
        *im = rnd.chance(50) ? mag : -mag;
    } else if (kind == 3) {
        *re = rnd.chance(50) ? mag : -mag;
        *im = rnd.chance(50) ? 0.0 : -0.0;
    } else if (kind == 4) {
        *re = rnd.range(-3, 3) * 0.5;
        *im = rnd.range(-3, 3) * 0.5;
    } else {
        *re = mag * cos(angle);
        *im = mag * sin(angle);
    }
    if (!complexScene)
        *im = 0.0;
}

// Puts an axis interval [lo, hi] (either order) into 3 doubles at dst; the
// third value is never read and holds something conspicuous.
inline void putInterval(Random &rnd, double *dst, double lo, double hi)
{
    if (rnd.chance(50))
        std::swap(lo, hi);
    dst[0] = lo;
    dst[1] = hi;
    dst[2] = 1e300;
}

// A box that touches the segment a-b exactly: a face through an end point,
// an edge through the midpoint, or a zero-thickness plate through it.
inline void touchingBox(Random &rnd, const double *a, const double *b, double *x, double *y,
                        double *z)
{
    double *axes[3] = {x, y, z};
    const double *at = rnd.chance(50) ? a : b;
    double mid[3];
    for (int i = 0; i < 3; ++i)
        mid[i] = a[i] * 0.5 + b[i] * 0.5;
    const uint32_t kind = rnd.below(3);
    for (int i = 0; i < 3; ++i) {
        const double w = rnd.range(1, 8) * 0.25;
        double c = kind == 0 ? at[i] : mid[i];
        // kind 0: the point lies on the face lo (or hi) of one axis and
        // inside the others; kind 1: on an edge; kind 2: a plate.
        bool onBound = kind == 0 ? i == 0 : kind == 1 ? i < 2 : i == 2;
        if (kind == 2 && i == 2) {
            putInterval(rnd, axes[i], c, c);
        } else if (onBound) {
            if (rnd.chance(50))
                putInterval(rnd, axes[i], c, c + w);
            else
                putInterval(rnd, axes[i], c - w, c);
        } else {
            putInterval(rnd, axes[i], c - w, c + w * 0.5);
        }
    }
}

inline void randomBox(Random &rnd, double *x, double *y, double *z)
{
    double *axes[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        const double lo = gridValue(rnd);
        const double w = rnd.chance(10) ? 0.0 : rnd.range(1, 12) * 0.25;
        putInterval(rnd, axes[i], lo, lo + w);
    }
}

struct SceneOptions {
    bool allowThreeDimensional = true;
    uint32_t maxRows = 10;
    uint32_t maxColumns = 6;
    uint32_t maxPoints = 8;
    uint32_t maxSceneColumns = 4;
    uint32_t maxSelection = 6;
    uint32_t maxBoxes = 6;
};

// A random valid scene: every point number the walk reads lies in 1..O,
// every selection entry in 1..V (and within the page count).  Table
// entries the walk never reads (rows that are not admitted, entries after
// the first 0, pages no entry names) hold anything up to 255.
inline Scene randomScene(uint64_t seed, const SceneOptions &opt = SceneOptions())
{
    Random rnd(seed);
    Scene s;
    s.O = rnd.range(1, static_cast<int32_t>(opt.maxPoints));
    s.V = rnd.range(1, static_cast<int32_t>(opt.maxSceneColumns));
    s.complexCoefficients = rnd.chance(70);
    s.eightBit = rnd.chance(50);
    s.rows = rnd.range(0, static_cast<int32_t>(opt.maxRows));
    s.columns = rnd.range(2, static_cast<int32_t>(opt.maxColumns));
    const bool threeD = opt.allowThreeDimensional && rnd.chance(40);
    s.pages = threeD ? rnd.range(1, static_cast<int32_t>(s.V) + 1) : 0;
    s.requestedClass = static_cast<uint8_t>(rnd.chance(30) ? 0 : rnd.range(1, 255));

    s.positions.resize(3 * s.V * s.O);
    for (uint32_t i = 0; i < 3 * s.V * s.O; i += 3)
        randomPoint(rnd, &s.positions[i]);
    // Now and then two scene points share a position: a zero-length segment.
    if (s.O > 1 && rnd.chance(20)) {
        const uint32_t v = rnd.below(s.V);
        memcpy(&s.positions[3 * (v + s.V * 1)], &s.positions[3 * v], 3 * sizeof(double));
    }
    s.coefRe.resize(s.O * s.V);
    s.coefIm.resize(s.complexCoefficients ? s.O * s.V : 0);
    for (uint32_t i = 0; i < s.O * s.V; ++i) {
        double re, im;
        randomCoefficient(rnd, s.complexCoefficients, &re, &im);
        s.coefRe[i] = re;
        if (s.complexCoefficients)
            s.coefIm[i] = im;
    }

    // Selection: entries within 1..V and the page count, repeats welcome.
    const uint32_t limit = threeD ? std::min(s.V, s.pages) : s.V;
    const uint32_t S = rnd.range(rnd.chance(5) ? 0 : 1, static_cast<int32_t>(opt.maxSelection));
    for (uint32_t k = 0; k < S; ++k)
        s.selection.push_back(rnd.range(1, static_cast<int32_t>(limit)));
    // A table of one page is a two-dimensional table to the host (trailing
    // singleton dimensions drop), and all of it counts as read.
    std::vector<bool> pageRead(s.tablePages(), !threeD || s.pages == 1);
    for (int32_t v : s.selection)
        if (threeD)
            pageRead[v - 1] = true;

    s.starts.resize(3 * S);
    s.ends.resize(3 * S);
    for (uint32_t k = 0; k < S; ++k) {
        randomPoint(rnd, &s.starts[3 * k]);
        randomPoint(rnd, &s.ends[3 * k]);
        if (rnd.chance(10)) // start on a scene point: a zero first segment
            memcpy(&s.starts[3 * k], s.position(s.selection[k] - 1, 1), 3 * sizeof(double));
    }

    const uint32_t maxValue = s.eightBit || rnd.chance(50) ? 255 : 65535;
    s.table.assign(s.rows * s.columns * s.tablePages(), 0);
    for (uint32_t g = 0; g < s.tablePages(); ++g) {
        for (uint32_t r = 0; r < s.rows; ++r) {
            uint16_t *row0 = &s.table[r + s.rows * s.columns * g];
            const uint32_t classKind = rnd.below(10);
            uint16_t cls;
            if (classKind < 4)
                cls = 0;
            else if (classKind < 8)
                cls = s.requestedClass;
            else if (classKind == 8 && maxValue > 255)
                cls = static_cast<uint16_t>(s.requestedClass + 256); // never admitted
            else
                cls = static_cast<uint16_t>(rnd.range(1, static_cast<int32_t>(maxValue)));
            row0[0] = cls;
            const bool read = (cls == 0 || cls == s.requestedClass) && pageRead[g];
            // length 0: column 1 holds 0 and the row is not admitted.
            const uint32_t length =
                rnd.chance(10) ? 0 : rnd.range(1, static_cast<int32_t>(s.columns) - 1);
            for (uint32_t c = 1; c < s.columns; ++c) {
                uint16_t value;
                if (read && c <= length)
                    value = static_cast<uint16_t>(rnd.range(1, static_cast<int32_t>(s.O)));
                else if (read && c == length + 1)
                    value = 0;
                else // never read by the walk
                    value = static_cast<uint16_t>(rnd.range(0, static_cast<int32_t>(maxValue)));
                row0[s.rows * c] = value;
            }
        }
    }

    if (s.pages == 1)
        s.pages = 0; // the same layout, and the host sees it so
    s.withObstacles = rnd.chance(75);
    if (s.withObstacles) {
        s.boxes = rnd.range(0, static_cast<int32_t>(opt.maxBoxes));
        s.bx.resize(3 * s.boxes);
        s.by.resize(3 * s.boxes);
        s.bz.resize(3 * s.boxes);
        for (uint32_t b = 0; b < s.boxes; ++b) {
            if (S > 0 && s.rows > 0 && rnd.chance(50)) {
                // Touch a segment that some walk may take: between a start
                // or end point and a scene point of the entry's column.
                const uint32_t k = rnd.below(S);
                const uint32_t p = rnd.range(1, static_cast<int32_t>(s.O));
                const double *a = rnd.chance(50) ? &s.starts[3 * k] : &s.ends[3 * k];
                const double *q = s.position(s.selection[k] - 1, p);
                if (rnd.chance(40) && s.O > 1) {
                    a = s.position(s.selection[k] - 1, rnd.range(1, static_cast<int32_t>(s.O)));
                }
                touchingBox(rnd, a, q, &s.bx[3 * b], &s.by[3 * b], &s.bz[3 * b]);
            } else {
                randomBox(rnd, &s.bx[3 * b], &s.by[3 * b], &s.bz[3 * b]);
            }
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Independent model of the walk: which segments a path walks, what blocks
// it, where it stops.  The box test here is the closed-box slab test written
// out on its own, evaluated on all three axes without shortcuts.

inline bool modelMeetsBox(const double *p, const double *q, const double *x, const double *y,
                          const double *z)
{
    const double *iv[3] = {x, y, z};
    double enter = -1.7976931348623157e308, leave = 1.7976931348623157e308;
    for (int a = 0; a < 3; ++a) {
        double d = q[a] - p[a], from = p[a], b0 = iv[a][0], b1 = iv[a][1];
        // Finite ends more than the double range apart on this axis: the
        // same test on the axis's values divided by 4, where no difference
        // overflows (the ends are then far above the normal range's floor,
        // so the division is exact where it matters).
        if (isinf(d) && isfinite(p[a]) && isfinite(q[a])) {
            from = p[a] / 4;
            b0 /= 4;
            b1 /= 4;
            d = q[a] / 4 - from;
        }
        if (d == 0.0)
            d = 2.2250738585072014e-308;
        double t0 = (b0 - from) / d, t1 = (b1 - from) / d;
        // The ordered pair: the bound the segment meets first gives the entry.
        const bool firstBoundFirst = (b1 > b0 && d > 0.0) || (b0 > b1 && d < 0.0);
        const double e = firstBoundFirst ? t0 : t1, l = firstBoundFirst ? t1 : t0;
        if (e > enter)
            enter = e;
        if (l < leave)
            leave = l;
    }
    return enter <= leave && !(enter > 1.0) && !(leave < 0.0);
}

inline bool modelBlocked(const Scene &s, const double *p, const double *q)
{
    if (!s.withObstacles)
        return false;
    for (uint32_t b = 0; b < s.boxes; ++b)
        if (modelMeetsBox(p, q, &s.bx[3 * b], &s.by[3 * b], &s.bz[3 * b]))
            return true;
    return false;
}

inline double modelDistance(const double *a, const double *b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return sqrt((dx * dx + dy * dy) + dz * dz);
}

enum class Outcome { NotWalked, Blocked, ZeroAtFirst, ZeroProduct, Completed };

struct CellModel {
    Outcome outcome = Outcome::NotWalked;
    double length = 0.0;                // summed in walking order
    std::vector<uint16_t> points;       // the points whose coefficients were multiplied
};

struct SceneModel {
    uint32_t M = 0, S = 0;
    std::vector<CellModel> cells; // M x S, column-major
    const CellModel &cell(uint32_t i, uint32_t k) const { return cells[i + M * k]; }
};

inline bool admitted(const Scene &s, uint32_t r, uint32_t g)
{
    const uint16_t cls = s.pathElement(r, 0, g);
    return (cls == 0 || cls == s.requestedClass) && s.pathElement(r, 1, g) != 0;
}

inline void coefficientOf(const Scene &s, uint32_t v, uint16_t p, double *re, double *im)
{
    *re = s.coefRe[(p - 1) + s.O * v];
    *im = s.complexCoefficients ? s.coefIm[(p - 1) + s.O * v] : 0.0;
}

inline CellModel modelWalk(const Scene &s, uint32_t r, uint32_t g, uint32_t k)
{
    CellModel c;
    const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
    std::vector<uint16_t> pts;
    for (uint32_t col = 1; col < s.columns && s.pathElement(r, col, g) != 0; ++col)
        pts.push_back(s.pathElement(r, col, g));
    std::vector<const double *> stops;
    stops.push_back(&s.starts[3 * k]);
    for (uint16_t p : pts)
        stops.push_back(s.position(v, p));
    stops.push_back(&s.ends[3 * k]);
    for (size_t seg = 0; seg + 1 < stops.size(); ++seg) {
        if (modelBlocked(s, stops[seg], stops[seg + 1])) {
            c.outcome = Outcome::Blocked;
            return c;
        }
        const double d = modelDistance(stops[seg], stops[seg + 1]);
        c.length = seg == 0 ? d : c.length + d;
        if (seg < pts.size()) {
            double re, im;
            coefficientOf(s, v, pts[seg], &re, &im);
            c.points.push_back(pts[seg]);
            if (re == 0.0 && im == 0.0) {
                c.outcome = seg == 0 ? Outcome::ZeroAtFirst : Outcome::ZeroProduct;
                return c;
            }
        }
    }
    c.outcome = Outcome::Completed;
    return c;
}

inline SceneModel modelScene(const Scene &s)
{
    SceneModel m;
    m.S = s.selectionCount();
    if (s.pages == 0) {
        for (uint32_t r = 0; r < s.rows; ++r)
            m.M += admitted(s, r, 0);
    } else {
        for (uint32_t k = 0; k < m.S; ++k) {
            uint32_t n = 0;
            for (uint32_t r = 0; r < s.rows; ++r)
                n += admitted(s, r, s.selection[k] - 1);
            m.M = std::max(m.M, n);
        }
    }
    m.cells.assign(m.M * m.S, CellModel());
    for (uint32_t k = 0; k < m.S; ++k) {
        const uint32_t g = s.pages == 0 ? 0 : s.selection[k] - 1;
        uint32_t i = 0;
        for (uint32_t r = 0; r < s.rows; ++r)
            if (admitted(s, r, g))
                m.cells[i++ + m.M * k] = modelWalk(s, r, g, k);
    }
    return m;
}

} // namespace scenegen

#endif // RAYEVAL_TESTS_SCENE_GENERATOR_H
