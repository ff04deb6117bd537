// The specular search (see specular.h for what counts as a path and for
// the touch step).
//
// The search decides every candidate face sequence with one function,
// tracePath, the definition of a path; everything else only chooses which
// sequences reach it.  Every such choice leaves out only sequences that
// tracePath would refuse, and each says why beside it.
#include "specular.h"

#include <math.h>
#include <string.h>

#include "general.h"
#include "matrix.h"
#include "obstacle_index.h"

namespace {

// Up to this many boxes are scanned plainly, without the index (as rayeval
// does: the answers are the same either way).
const uint32_t kPlainScanBoxes = 4;

// One reflecting face: its plane (axis, bound c, outward direction) and its
// closed extent (the rectangle, flat on the axis; the ground's is the whole
// plane).
struct Face {
    double c;
    double lo[3];
    double hi[3];
    int32_t axis;
    int32_t outward;   // +1: the outer side is x[axis] > c; -1: x[axis] < c
    int32_t box;       // zero-based box, -1 for the ground
    int32_t code;      // face code of the results
};

struct Context {
    const SpecularRequest *request;
    double *intervals;   // per box: xlo xhi ylo yhi zlo zhi (the box test's intervals)
    Face *faces;         // 6 per box, then the ground
    uint32_t faceCount;
    ObstacleSet set;
    ObstacleIndex index;
    bool useIndex;
};

inline bool strictlyOuter(const Face &f, const double *p)
{
    return f.outward > 0 ? p[f.axis] > f.c : p[f.axis] < f.c;
}

inline bool strictlyInner(const Face &f, const double *p)
{
    return f.outward > 0 ? p[f.axis] < f.c : p[f.axis] > f.c;
}

inline bool ownBoxMet(const Context &cx, int32_t box, const double *p, const double *q)
{
    const double *b = cx.intervals + 6 * static_cast<size_t>(box);
    return intersects(p, q, b, b + 2, b + 4);
}

inline bool segmentBlocked(Context &cx, const double *p, const double *q)
{
    if (cx.set.count == 0)
        return false;
    if (cx.useIndex)
        return isSegmentBlocked(cx.index, p, q);
    for (uint32_t i = 0; i < cx.set.count; ++i)
        if (intersects(p, q, cx.set.xIntervals[i], cx.set.yIntervals[i], cx.set.zIntervals[i]))
            return true;
    return false;
}

// The ulp of a finite m >= 0: 2^(e - 1075) for the biased exponent e, the
// smallest subnormal for the subnormals and zero.
inline double ulpOf(double m)
{
    uint64_t bits;
    memcpy(&bits, &m, sizeof bits);
    const uint64_t e = (bits >> 52) & 0x7ffu;
    uint64_t ulpBits;
    if (e == 0)
        ulpBits = 1;
    else if (e > 52)
        ulpBits = (e - 52) << 52;
    else
        ulpBits = static_cast<uint64_t>(1) << (e - 1);
    double u;
    memcpy(&u, &ulpBits, sizeof u);
    return u;
}

inline double largerOf(double a, double b) { return b > a ? b : a; }

inline double touchCoordinate(double c, double sign, uint32_t k, double a, double b)
{
    const double m = largerOf(largerOf(fabs(c), fabs(a)), fabs(b));
    // k * u is exact: u <= 2^971 for finite m, k a power of two below 2^11.
    const double step = static_cast<double>(k) * ulpOf(m);
    return sign > 0.0 ? c + step : c - step;
}

// The definition of a path: decides the sequence f[0 .. m-1] for one entry
// by (a)-(d) and the touch step, and gives the moved points (3 x m) and the
// length.  Every value is formed by the expressions written in specular.h
// and nowhere else, so that a search that reaches a sequence by any road
// gets the same bits.
bool tracePath(Context &cx, const Face *const *f, uint32_t m, const double *start,
               const double *end, double *points, double *length)
{
    double images[kSpecularMaxOrder + 1][3];
    images[0][0] = start[0];
    images[0][1] = start[1];
    images[0][2] = start[2];
    for (uint32_t i = 0; i < m; ++i) {
        const Face &face = *f[i];
        images[i + 1][0] = images[i][0];
        images[i + 1][1] = images[i][1];
        images[i + 1][2] = images[i][2];
        images[i + 1][face.axis] = 2.0 * face.c - images[i][face.axis];
    }
    // Back from the end: r_i where the segment from image i+1 to the next
    // point (r_{i+1} or the end) meets the plane of f_i.  The next point
    // must lie strictly outside (b); the image then lies strictly inside
    // in exact arithmetic (it is the mirror of a point on the line beyond
    // the previous point, which (b) puts strictly outside), which is
    // checked as well so that the segment surely crosses the plane.
    const double *target = end;
    for (uint32_t i = m; i-- > 0;) {
        const Face &face = *f[i];
        const int32_t a = face.axis;
        if (!strictlyOuter(face, target))
            return false;
        const double *source = images[i + 1];
        if (!strictlyInner(face, source))
            return false;
        const double t = (face.c - source[a]) / (target[a] - source[a]);
        double *r = points + 3 * i;
        for (int32_t b = 0; b < 3; ++b)
            r[b] = b == a ? face.c : source[b] + t * (target[b] - source[b]);
        // (a): the closed rectangle (the ground's extent holds every point).
        for (int32_t b = 0; b < 3; ++b)
            if (b != a && !(r[b] >= face.lo[b] && r[b] <= face.hi[b]))
                return false;
        target = r;
    }
    // (b), the previous neighbours.
    const double *previous = start;
    for (uint32_t i = 0; i < m; ++i) {
        if (!strictlyOuter(*f[i], previous))
            return false;
        previous = points + 3 * i;
    }
    // The touch step, in path order.
    previous = start;
    for (uint32_t i = 0; i < m; ++i) {
        const Face &face = *f[i];
        double *r = points + 3 * i;
        const double *next = i + 1 < m ? points + 3 * (i + 1) : end;
        if (face.box >= 0) {
            const int32_t a = face.axis;
            const double sign = face.outward > 0 ? 1.0 : -1.0;
            bool clear = false;
            for (uint32_t k = 1; k <= kTouchCap; k *= 2) {
                r[a] = touchCoordinate(face.c, sign, k, previous[a], next[a]);
                if (!ownBoxMet(cx, face.box, previous, r) && !ownBoxMet(cx, face.box, r, next)) {
                    clear = true;
                    break;
                }
            }
            if (!clear)
                return false; // grazing: not told from its own face
        }
        previous = r;
    }
    // (d), summed as rayeval sums it: first segment, middle ones, last.
    double sum = calcDistance(start, points);
    for (uint32_t i = 1; i < m; ++i)
        sum += calcDistance(points + 3 * (i - 1), points + 3 * i);
    sum = sum + calcDistance(points + 3 * (m - 1), end);
    if (!(sum <= cx.request->maxLength))
        return false;
    // (c), on the final points, with rayeval's own box test.
    if (segmentBlocked(cx, start, points))
        return false;
    for (uint32_t i = 1; i < m; ++i)
        if (segmentBlocked(cx, points + 3 * (i - 1), points + 3 * i))
            return false;
    if (segmentBlocked(cx, points + 3 * (m - 1), end))
        return false;
    *length = sum;
    return true;
}

void makeFace(Face &f, const double *interval, int32_t box, int32_t j)
{
    f.axis = j / 2;
    f.outward = (j & 1) != 0 ? 1 : -1;
    f.c = interval[2 * f.axis + (j & 1)];
    for (int32_t a = 0; a < 3; ++a) {
        f.lo[a] = a == f.axis ? f.c : interval[2 * a];
        f.hi[a] = a == f.axis ? f.c : interval[2 * a + 1];
    }
    f.box = box;
    f.code = 6 * box + j + 1;
}

void makeGround(Face &f, double z0)
{
    f.axis = 2;
    f.outward = 1;
    f.c = z0;
    f.lo[0] = f.lo[1] = -HUGE_VAL;
    f.hi[0] = f.hi[1] = HUGE_VAL;
    f.lo[2] = f.hi[2] = z0;
    f.box = -1;
    f.code = kGroundFace;
}

void startContext(Context &cx, const SpecularRequest &r)
{
    cx.request = &r;
    const uint32_t n = r.boxCount;
    cx.intervals = static_cast<double *>(mxCalloc(6 * static_cast<size_t>(n) + 1, sizeof(double)));
    cx.faceCount = 6 * n + (r.hasGround ? 1 : 0);
    cx.faces = static_cast<Face *>(mxCalloc(cx.faceCount + 1, sizeof(Face)));
    cx.set.count = n;
    cx.set.xIntervals = static_cast<const double **>(mxCalloc(3 * static_cast<size_t>(n) + 1,
                                                               sizeof(const double *)));
    cx.set.yIntervals = cx.set.xIntervals + n;
    cx.set.zIntervals = cx.set.yIntervals + n;
    uint32_t next = 0;
    // The ground first: its code, -1, comes first in the results' order.
    if (r.hasGround)
        makeGround(cx.faces[next++], r.groundZ);
    for (uint32_t b = 0; b < n; ++b) {
        double *v = cx.intervals + 6 * static_cast<size_t>(b);
        for (int32_t k = 0; k < 6; ++k)
            v[k] = r.boxes[b + static_cast<size_t>(n) * k];
        cx.set.xIntervals[b] = v;
        cx.set.yIntervals[b] = v + 2;
        cx.set.zIntervals[b] = v + 4;
        for (int32_t j = 0; j < 6; ++j)
            makeFace(cx.faces[next++], v, static_cast<int32_t>(b), j);
    }
    cx.useIndex = n > kPlainScanBoxes;
    if (cx.useIndex)
        buildObstacleIndex(cx.index, cx.set);
}

void endContext(Context &cx)
{
    if (cx.useIndex)
        freeObstacleIndex(cx.index);
    mxFree(cx.set.xIntervals);
    mxFree(cx.faces);
    mxFree(cx.intervals);
}

void appendPath(SpecularPaths &paths, uint32_t entry, const Face *const *f, uint32_t m,
                const double *points)
{
    const uint32_t n = paths.order;
    if (paths.count == paths.capacity) {
        const uint32_t grown = paths.capacity == 0 ? 64 : 2 * paths.capacity;
        int32_t *faces = static_cast<int32_t *>(mxCalloc(static_cast<size_t>(grown) * n, sizeof(int32_t)));
        int32_t *entries = static_cast<int32_t *>(mxCalloc(grown, sizeof(int32_t)));
        double *pts = static_cast<double *>(mxCalloc(static_cast<size_t>(grown) * 3 * n, sizeof(double)));
        if (paths.count != 0) {
            memcpy(faces, paths.faces, static_cast<size_t>(paths.count) * n * sizeof(int32_t));
            memcpy(entries, paths.entry, static_cast<size_t>(paths.count) * sizeof(int32_t));
            memcpy(pts, paths.points, static_cast<size_t>(paths.count) * 3 * n * sizeof(double));
            mxFree(paths.faces);
            mxFree(paths.entry);
            mxFree(paths.points);
        }
        paths.faces = faces;
        paths.entry = entries;
        paths.points = pts;
        paths.capacity = grown;
    }
    const size_t k = paths.count++;
    paths.entry[k] = static_cast<int32_t>(entry + 1);
    for (uint32_t i = 0; i < n; ++i) {
        paths.faces[k * n + i] = i < m ? f[i]->code : 0;
        for (int32_t b = 0; b < 3; ++b)
            paths.points[(k * n + i) * 3 + b] = i < m ? points[3 * i + b] : NAN;
    }
}

// A face f may precede or follow g in a path only if g's extent holds a
// point strictly outside f: the reflection point on g, which lies in g's
// closed extent exactly (on the plane by construction, inside the
// rectangle by (a)), must be strictly outside f by (b).  The same
// comparison of the same doubles, so the prune is exact.
inline bool reachesOuterSide(const Face &f, const Face &g)
{
    return f.outward > 0 ? g.hi[f.axis] > f.c : g.lo[f.axis] < f.c;
}

inline bool mayFollow(const Face &f, const Face &g)
{
    return &f != &g && reachesOuterSide(f, g) && reachesOuterSide(g, f);
}

// Distance from p to the closed extent of a face.
inline double extentDistance(const Face &f, const double *p)
{
    double s = 0.0;
    for (int32_t a = 0; a < 3; ++a) {
        double d = 0.0;
        if (p[a] < f.lo[a])
            d = f.lo[a] - p[a];
        else if (p[a] > f.hi[a])
            d = p[a] - f.hi[a];
        s += d * d;
    }
    return sqrt(s);
}

// Can a reflection point on f belong to a path no longer than the bound?
// Every reflection point r of a path from s to e satisfies
// |s - r| + |r - e| <= the path's exact length (triangle inequality), and
// the length computed from the moved points differs from the exact one by
// twice the touch moves (each at most about 2^-42 of the coordinates'
// magnitude) and by the rounding of a few sums (about 2^-50 relative).
// The distances here round by a few ulps.  A face is left out only when
// even its nearest points give a sum above the bound by 2^-30 of the
// bound plus the coordinates' magnitude, far above all of those.
inline bool withinBound(const Face &f, const double *s, const double *e, double bound)
{
    if (!(bound <= kLargestDouble))
        return true;
    double magnitude = 0.0;
    for (int32_t a = 0; a < 3; ++a) {
        magnitude = largerOf(magnitude, largerOf(fabs(s[a]), fabs(e[a])));
        if (f.box >= 0)
            magnitude = largerOf(magnitude, largerOf(fabs(f.lo[a]), fabs(f.hi[a])));
    }
    const double margin = 0x1p-30 * (bound + magnitude);
    return extentDistance(f, s) + extentDistance(f, e) <= bound + margin;
}

// ---- where the search looks ------------------------------------------------
//
// A uniform grid over the boxes' x-y extents.  It only chooses which boxes
// are looked at; every decision about a face is made by the tests below.
// The cell of a coordinate is a monotone function of it (a rounded
// difference, a rounded product, a floor, a clamp: each monotone), so a box
// whose extent overlaps a query range on an axis has a cell range that
// overlaps the query's cell range: a range query over the grid never
// misses a box that overlaps the range.  Boxes that would span more than
// kBigBoxCells cells are kept in one list that every query takes.
const uint32_t kBigBoxCells = 64;

struct BoxGrid {
    double origin[2];
    double scale[2];     // cells per metre
    uint32_t cells[2];
    uint32_t *start;     // cells[0] * cells[1] + 1 offsets into boxes
    uint32_t *boxes;
    uint32_t *big;       // boxes every query takes
    uint32_t bigCount;
    uint32_t *stamp;     // per box: the query that last took it
    uint32_t query;
    uint32_t boxCount;
    void *block;
};

inline uint32_t cellOf(const BoxGrid &g, int axis, double v)
{
    const double t = (v - g.origin[axis]) * g.scale[axis];
    if (!(t >= 0.0))
        return 0;
    if (t >= static_cast<double>(g.cells[axis] - 1))
        return g.cells[axis] - 1;
    return static_cast<uint32_t>(t);
}

void buildGrid(BoxGrid &g, const Context &cx)
{
    const uint32_t n = cx.set.count;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (uint32_t b = 0; b < n; ++b)
        for (int a = 0; a < 2; ++a) {
            lo[a] = -largerOf(-lo[a], -cx.intervals[6 * b + 2 * a]);
            hi[a] = largerOf(hi[a], cx.intervals[6 * b + 2 * a + 1]);
        }
    // About one box per cell, at most 1024 cells a side.
    uint32_t side = 1;
    while (side < 1024 && static_cast<uint64_t>(side) * side < n)
        ++side;
    for (int a = 0; a < 2; ++a) {
        g.cells[a] = n == 0 ? 1 : side;
        g.origin[a] = n == 0 ? 0.0 : lo[a];
        const double span = n == 0 ? 0.0 : hi[a] - lo[a];
        g.scale[a] = span > 0.0 && span <= kLargestDouble ? g.cells[a] / span : 0.0;
    }
    const uint32_t cellCount = g.cells[0] * g.cells[1];
    // Two passes: count the entries per cell, then fill them.
    uint64_t entries = 0;
    for (uint32_t b = 0; b < n; ++b) {
        const double *v = cx.intervals + 6 * static_cast<size_t>(b);
        const uint64_t w = cellOf(g, 0, v[1]) - cellOf(g, 0, v[0]) + 1;
        const uint64_t h = cellOf(g, 1, v[3]) - cellOf(g, 1, v[2]) + 1;
        entries += w * h <= kBigBoxCells ? w * h : 0;
    }
    const size_t bytes = sizeof(uint32_t) * (static_cast<size_t>(cellCount) + 1 + entries + 2 * static_cast<size_t>(n) + 1);
    uint32_t *block = static_cast<uint32_t *>(mxCalloc(bytes, 1));
    g.block = block;
    g.start = block;
    g.boxes = block + cellCount + 1;
    g.big = g.boxes + entries;
    g.stamp = g.big + n;
    g.bigCount = 0;
    g.query = 0;
    g.boxCount = n;
    for (uint32_t b = 0; b < n; ++b) {
        const double *v = cx.intervals + 6 * static_cast<size_t>(b);
        const uint32_t i0 = cellOf(g, 0, v[0]), i1 = cellOf(g, 0, v[1]);
        const uint32_t j0 = cellOf(g, 1, v[2]), j1 = cellOf(g, 1, v[3]);
        if (static_cast<uint64_t>(i1 - i0 + 1) * (j1 - j0 + 1) > kBigBoxCells) {
            g.big[g.bigCount++] = b;
            continue;
        }
        for (uint32_t j = j0; j <= j1; ++j)
            for (uint32_t i = i0; i <= i1; ++i)
                ++g.start[j * g.cells[0] + i + 1];
    }
    for (uint32_t c = 0; c < cellCount; ++c)
        g.start[c + 1] += g.start[c];
    // Then fill each cell from its offset on.
    uint32_t *cursor = static_cast<uint32_t *>(mxCalloc(cellCount + 1, sizeof(uint32_t)));
    for (uint32_t b = 0; b < n; ++b) {
        const double *v = cx.intervals + 6 * static_cast<size_t>(b);
        const uint32_t i0 = cellOf(g, 0, v[0]), i1 = cellOf(g, 0, v[1]);
        const uint32_t j0 = cellOf(g, 1, v[2]), j1 = cellOf(g, 1, v[3]);
        if (static_cast<uint64_t>(i1 - i0 + 1) * (j1 - j0 + 1) > kBigBoxCells)
            continue;
        for (uint32_t j = j0; j <= j1; ++j)
            for (uint32_t i = i0; i <= i1; ++i) {
                const uint32_t c = j * g.cells[0] + i;
                g.boxes[g.start[c] + cursor[c]++] = b;
            }
    }
    mxFree(cursor);
}

void freeGrid(BoxGrid &g) { mxFree(g.block); }

// Hands the boxes of the cells [i0, i1] x [j0, j1] and the big ones, each
// once, to `take`; stops when take returns true (and says so).
template <typename Take>
bool visitBoxes(BoxGrid &g, uint32_t i0, uint32_t i1, uint32_t j0, uint32_t j1, Take &take)
{
    if (++g.query == 0) {  // wrapped: no stamp may look current
        for (uint32_t b = 0; b < g.boxCount; ++b)
            g.stamp[b] = 0;
        g.query = 1;
    }
    for (uint32_t i = 0; i < g.bigCount; ++i)
        if (take(g.big[i]))
            return true;
    for (uint32_t j = j0; j <= j1; ++j)
        for (uint32_t i = i0; i <= i1; ++i) {
            const uint32_t c = j * g.cells[0] + i;
            for (uint32_t k = g.start[c]; k < g.start[c + 1]; ++k) {
                const uint32_t b = g.boxes[k];
                if (g.stamp[b] == g.query)
                    continue;
                g.stamp[b] = g.query;
                if (take(b))
                    return true;
            }
        }
    return false;
}

// ---- which faces a point certainly cannot see --------------------------------
//
// A face f is certainly invisible from a point p (strictly outside f) when
// one box b other than f's own, shrunk on every side by a margin m, is met
// by the four segments from p to f's corners.  Then every segment from p to
// a point x of f meets the shrunk box: x is a convex combination of the
// corners, sum l_i c_i, and with q_i = p + t_i (c_i - p) the meeting
// points (t_i > 0: p lies outside every box), the point sum u_i q_i with
// u_i = s l_i / t_i, s = 1 / sum(l_i / t_i) <= 1, lies in the shrunk box
// (convex) and on the segment, at parameter s.  The segment that a path
// actually has runs from p to the moved reflection point, at most 1025
// units (about 2^-42 of the coordinates) from x, so it passes within that
// distance of a point of the shrunk box, well inside the box itself: the
// box test, whose rounding is some ulps of the coordinates, says met, and
// the path is blocked.  m = 2^-24 of the coordinates' magnitude is far
// above both (and the slab test on the shrunk box, rounded as well, can
// only err by the same ulps).  So the prune never drops a path that could
// be valid; it may keep faces that are hidden behind several boxes, which
// the exact test then refuses.
const uint32_t kBlockerTries = 3;

struct HiddenTest {
    Context *cx;
    const Face *face;
    const double *p;
    double centre[3];
    double corner[4][3];
    double magnitude;
    uint32_t tries;
    bool hidden;
    uint32_t blocker;

    bool operator()(uint32_t b)
    {
        if (static_cast<int32_t>(b) == face->box)
            return false;
        const double *v = cx->intervals + 6 * static_cast<size_t>(b);
        double m = magnitude;
        for (int k = 0; k < 6; ++k)
            m = largerOf(m, fabs(v[k]));
        m *= 0x1p-24;
        double shrunk[6];
        for (int a = 0; a < 3; ++a) {
            shrunk[2 * a] = v[2 * a] + m;
            shrunk[2 * a + 1] = v[2 * a + 1] - m;
            if (!(shrunk[2 * a] <= shrunk[2 * a + 1]))
                return false;
        }
        if (!intersects(p, centre, shrunk, shrunk + 2, shrunk + 4))
            return false;
        for (int c = 0; c < 4; ++c)
            if (!intersects(p, corner[c], shrunk, shrunk + 2, shrunk + 4))
                return ++tries >= kBlockerTries;
        hidden = true;
        blocker = b;
        return true;
    }
};

// `hint` holds the box that last hid a face from p (or -1): consecutive
// faces, of one box or of neighbouring ones, are mostly hidden by the same
// box, which is then tried first.
bool certainlyHidden(Context &cx, BoxGrid &g, const Face &f, const double *p, int64_t *hint)
{
    if (f.box < 0 || cx.set.count < 2)
        return false;
    HiddenTest t;
    t.cx = &cx;
    t.face = &f;
    t.p = p;
    t.tries = 0;
    t.hidden = false;
    const int32_t a = f.axis, u = (a + 1) % 3, w = (a + 2) % 3;
    t.magnitude = 0.0;
    for (int k = 0; k < 3; ++k) {
        t.centre[k] = k == a ? f.c : 0.5 * f.lo[k] + 0.5 * f.hi[k];
        t.magnitude = largerOf(t.magnitude, largerOf(fabs(p[k]), largerOf(fabs(f.lo[k]), fabs(f.hi[k]))));
    }
    for (int c = 0; c < 4; ++c) {
        t.corner[c][a] = f.c;
        t.corner[c][u] = (c & 1) ? f.hi[u] : f.lo[u];
        t.corner[c][w] = (c & 2) ? f.hi[w] : f.lo[w];
    }
    if (*hint >= 0 && t(static_cast<uint32_t>(*hint)) && t.hidden)
        return true;
    t.tries = 0;
    // The cells along the segment from p to the face's centre, nearest
    // first; a box that hides the whole face meets that segment.
    const double from[2] = {p[0], p[1]}, to[2] = {t.centre[0], t.centre[1]};
    const int32_t steps = 2 + 2 * static_cast<int32_t>(
        largerOf(fabs(static_cast<double>(cellOf(g, 0, to[0])) - cellOf(g, 0, from[0])),
                 fabs(static_cast<double>(cellOf(g, 1, to[1])) - cellOf(g, 1, from[1]))));
    uint32_t lastI = 0xffffffffu, lastJ = 0xffffffffu;
    for (int32_t s = 0; s <= steps && !t.hidden && t.tries < kBlockerTries; ++s) {
        const double q = static_cast<double>(s) / steps;
        const uint32_t ci = cellOf(g, 0, from[0] + q * (to[0] - from[0]));
        const uint32_t cj = cellOf(g, 1, from[1] + q * (to[1] - from[1]));
        if (ci == lastI && cj == lastJ)
            continue;
        lastI = ci;
        lastJ = cj;
        // Two samples a cell: the cells the line only cuts at a corner may
        // be missed, which costs a chance to prune, never a path.
        visitBoxes(g, ci, ci, cj, cj, t);
    }
    if (t.hidden)
        *hint = t.blocker;
    return t.hidden;
}

// ---- the search of one entry ---------------------------------------------------

struct EntryLists {
    const Face **near;    // faces whose extent the length bound allows
    const Face **first;   // of those, the start strictly outside and not hidden from it
    const Face **last;    // of those, the end strictly outside and not hidden from it
    uint32_t nearCount, firstCount, lastCount;
    uint32_t *candidates; // boxes the bound allows, in box order
    uint8_t *seenFromStart;  // per face: 0 unknown, 1 hidden, 2 maybe visible
    const double *cachedStart;
    int64_t startHint, endHint;  // see certainlyHidden
    double (*firstImages)[3];    // per face of `first`: the start mirrored in it
};

// The first steps of tracePath for a sequence (f1, f2), with the image of
// the start in f1 given: the image in f2, its side, and the second
// reflection point's place in f2's rectangle, by the very expressions
// tracePath evaluates (so a sequence refused here is refused there).
inline bool secondPointOnFace(const Face &f2, const double *image1, const double *end)
{
    const int32_t a = f2.axis;
    const double mirrored = 2.0 * f2.c - image1[a];
    if (!(f2.outward > 0 ? mirrored < f2.c : mirrored > f2.c))
        return false;
    const double t = (f2.c - mirrored) / (end[a] - mirrored);
    for (int32_t b = 0; b < 3; ++b) {
        if (b == a)
            continue;
        const double v = image1[b] + t * (end[b] - image1[b]);
        if (!(v >= f2.lo[b] && v <= f2.hi[b]))
            return false;
    }
    return true;
}

// Sorts v[0, n) ascending (heap sort: no storage, no recursion).
void sortBoxes(uint32_t *v, uint32_t n)
{
    if (n < 2)
        return;
    for (uint32_t start = n / 2; start-- > 0;) {
        uint32_t at = start;
        for (;;) {
            uint32_t child = 2 * at + 1;
            if (child >= n)
                break;
            if (child + 1 < n && v[child + 1] > v[child])
                ++child;
            if (v[at] >= v[child])
                break;
            const uint32_t t = v[at]; v[at] = v[child]; v[child] = t;
            at = child;
        }
    }
    for (uint32_t end = n - 1; end > 0; --end) {
        const uint32_t t = v[0]; v[0] = v[end]; v[end] = t;
        uint32_t at = 0;
        for (;;) {
            uint32_t child = 2 * at + 1;
            if (child >= end)
                break;
            if (child + 1 < end && v[child + 1] > v[child])
                ++child;
            if (v[at] >= v[child])
                break;
            const uint32_t s2 = v[at]; v[at] = v[child]; v[child] = s2;
            at = child;
        }
    }
}

struct Collect {
    uint32_t *out;
    uint32_t count;
    bool operator()(uint32_t b)
    {
        out[count++] = b;
        return false;
    }
};

inline bool samePoint(const double *a, const double *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void searchEntry(Context &cx, BoxGrid &g, EntryLists &lists, uint32_t k, SpecularPaths &paths)
{
    const SpecularRequest &r = *cx.request;
    const double *start = r.starts + 3 * static_cast<size_t>(k);
    const double *end = r.ends + 3 * static_cast<size_t>(k);
    lists.nearCount = lists.firstCount = lists.lastCount = 0;
    // Visibility from the start depends on the start alone: kept while
    // consecutive entries share it.
    if (lists.cachedStart == 0 || !samePoint(lists.cachedStart, start)) {
        for (uint32_t i = 0; i < cx.faceCount; ++i)
            lists.seenFromStart[i] = 0;
        lists.cachedStart = start;
    }
    // The boxes whose faces the bound allows: those overlapping, in x and
    // y, the box around the ellipsoid |s - r| + |r - e| <= L, which lies
    // within L/2 of the midpoint (|r - mid| <= (|r - s| + |r - e|) / 2),
    // widened by the margin withinBound allows.  Every box without the
    // bound.
    uint32_t boxCount = 0;
    const bool bounded = r.maxLength <= kLargestDouble;
    if (bounded) {
        Collect take;
        take.out = lists.candidates;
        take.count = 0;
        uint32_t range[2][2];
        for (int a = 0; a < 2; ++a) {
            const double mid = 0.5 * start[a] + 0.5 * end[a];
            const double half = 0.5 * r.maxLength * (1.0 + 0x1p-20) + 0x1p-20 * (fabs(start[a]) + fabs(end[a]) + r.maxLength);
            range[a][0] = cellOf(g, a, mid - half);
            range[a][1] = cellOf(g, a, mid + half);
        }
        visitBoxes(g, range[0][0], range[0][1], range[1][0], range[1][1], take);
        boxCount = take.count;
        sortBoxes(lists.candidates, boxCount);
    } else {
        boxCount = cx.set.count;
    }
    const uint32_t firstBoxFace = r.hasGround ? 1 : 0;
    const uint32_t faceTotal = (r.hasGround ? 1 : 0) + 6 * boxCount;
    for (uint32_t n = 0; n < faceTotal; ++n) {
        uint32_t i = n;
        if (bounded && n >= firstBoxFace) {
            const uint32_t j = n - firstBoxFace;
            i = firstBoxFace + 6 * lists.candidates[j / 6] + j % 6;
        }
        const Face &f = cx.faces[i];
        // A reflection point off the bound's ellipsoid makes the path too
        // long (withinBound says why the test is safe).
        if (!withinBound(f, start, end, r.maxLength))
            continue;
        lists.near[lists.nearCount++] = &f;
        // (b): the first face has the start, the last one the end, strictly
        // outside; (c): a face hidden from the start (the end) cannot hold
        // the first (last) reflection point, see certainlyHidden.
        if (strictlyOuter(f, start)) {
            if (lists.seenFromStart[i] == 0)
                lists.seenFromStart[i] = certainlyHidden(cx, g, f, start, &lists.startHint) ? 1 : 2;
            if (lists.seenFromStart[i] == 2)
                lists.first[lists.firstCount++] = &f;
        }
        if (strictlyOuter(f, end) && !certainlyHidden(cx, g, f, end, &lists.endHint))
            lists.last[lists.lastCount++] = &f;
    }
    for (uint32_t i = 0; i < lists.firstCount; ++i) {
        const Face &f = *lists.first[i];
        double *image = lists.firstImages[i];
        image[0] = start[0];
        image[1] = start[1];
        image[2] = start[2];
        image[f.axis] = 2.0 * f.c - start[f.axis];
    }
    // The lists are in face order (ground first, then by code), so the
    // loops below visit each order's sequences in the results' order.
    const Face *seq[kSpecularMaxOrder];
    double points[3 * kSpecularMaxOrder];
    double length;
    for (uint32_t i = 0, j = 0; i < lists.firstCount; ++i) {
        seq[0] = lists.first[i];
        // One reflection: the face is in both lists (both in face order).
        while (j < lists.lastCount && lists.last[j] < seq[0])
            ++j;
        if (j == lists.lastCount || lists.last[j] != seq[0])
            continue;
        if (tracePath(cx, seq, 1, start, end, points, &length))
            appendPath(paths, k, seq, 1, points);
    }
    if (r.order >= 2) {
        for (uint32_t i = 0; i < lists.firstCount; ++i) {
            seq[0] = lists.first[i];
            const double *image = lists.firstImages[i];
            for (uint32_t j = 0; j < lists.lastCount; ++j) {
                seq[1] = lists.last[j];
                if (!mayFollow(*seq[0], *seq[1]) || !secondPointOnFace(*seq[1], image, end))
                    continue;
                if (tracePath(cx, seq, 2, start, end, points, &length))
                    appendPath(paths, k, seq, 2, points);
            }
        }
    }
    if (r.order >= 3) {
        for (uint32_t i = 0; i < lists.firstCount; ++i) {
            seq[0] = lists.first[i];
            for (uint32_t j = 0; j < lists.nearCount; ++j) {
                seq[1] = lists.near[j];
                if (!mayFollow(*seq[0], *seq[1]))
                    continue;
                for (uint32_t l = 0; l < lists.lastCount; ++l) {
                    seq[2] = lists.last[l];
                    if (!mayFollow(*seq[1], *seq[2]))
                        continue;
                    if (tracePath(cx, seq, 3, start, end, points, &length))
                        appendPath(paths, k, seq, 3, points);
                }
            }
        }
    }
}

} // namespace

int64_t specularContainingBox(const double *boxes, uint32_t boxCount, const double *p)
{
    const size_t n = boxCount;
    for (size_t b = 0; b < n; ++b) {
        bool inside = true;
        for (size_t a = 0; a < 3 && inside; ++a)
            inside = p[a] >= boxes[b + n * (2 * a)] && p[a] <= boxes[b + n * (2 * a + 1)];
        if (inside)
            return static_cast<int64_t>(b);
    }
    return -1;
}

double specularTouchCoordinate(double c, double sign, uint32_t k, double a, double b)
{
    return touchCoordinate(c, sign, k, a, b);
}

bool specularEvaluateSequence(const SpecularRequest &request, const int32_t *codes, uint32_t m,
                              const double *start, const double *end, double *points,
                              double *length)
{
    Context cx;
    startContext(cx, request);
    const Face *seq[kSpecularMaxOrder];
    bool known = m >= 1 && m <= kSpecularMaxOrder;
    for (uint32_t i = 0; i < m && known; ++i) {
        const int32_t code = codes[i];
        if (code == kGroundFace && request.hasGround)
            seq[i] = &cx.faces[0];
        else if (code >= 1 && static_cast<uint32_t>(code) <= 6 * request.boxCount)
            seq[i] = &cx.faces[(request.hasGround ? 1 : 0) + code - 1];
        else
            known = false;
        if (known && i > 0 && seq[i] == seq[i - 1])
            known = false;
    }
    const bool found = known && tracePath(cx, seq, m, start, end, points, length);
    endContext(cx);
    return found;
}

void specularSearch(const SpecularRequest &request, SpecularPaths &paths)
{
    paths.order = request.order;
    paths.count = 0;
    paths.capacity = 0;
    paths.faces = 0;
    paths.entry = 0;
    paths.points = 0;
    if (request.entryCount == 0)
        return;
    Context cx;
    startContext(cx, request);
    BoxGrid grid;
    buildGrid(grid, cx);
    EntryLists lists;
    const Face **block =
        static_cast<const Face **>(mxCalloc(3 * static_cast<size_t>(cx.faceCount) + 1, sizeof(const Face *)));
    lists.near = block;
    lists.first = block + cx.faceCount;
    lists.last = block + 2 * static_cast<size_t>(cx.faceCount);
    lists.candidates = static_cast<uint32_t *>(mxCalloc(static_cast<size_t>(request.boxCount) + 1, sizeof(uint32_t)));
    lists.seenFromStart = static_cast<uint8_t *>(mxCalloc(cx.faceCount + 1, 1));
    lists.cachedStart = 0;
    lists.startHint = -1;
    lists.endHint = -1;
    lists.firstImages = static_cast<double (*)[3]>(mxCalloc(cx.faceCount + 1, 3 * sizeof(double)));
    for (uint32_t k = 0; k < request.entryCount; ++k)
        searchEntry(cx, grid, lists, k, paths);
    mxFree(lists.firstImages);
    mxFree(lists.seenFromStart);
    mxFree(lists.candidates);
    mxFree(block);
    freeGrid(grid);
    endContext(cx);
}

void specularFreePaths(SpecularPaths &paths)
{
    if (paths.capacity == 0)
        return;
    mxFree(paths.faces);
    mxFree(paths.entry);
    mxFree(paths.points);
    paths.capacity = 0;
    paths.count = 0;
}
