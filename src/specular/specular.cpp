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

struct EntryLists {
    const Face **near;    // faces whose extent the length bound allows
    const Face **first;   // of those, the start strictly outside
    const Face **last;    // of those, the end strictly outside
    uint32_t nearCount, firstCount, lastCount;
};

void searchEntry(Context &cx, EntryLists &lists, uint32_t k, SpecularPaths &paths)
{
    const SpecularRequest &r = *cx.request;
    const double *start = r.starts + 3 * static_cast<size_t>(k);
    const double *end = r.ends + 3 * static_cast<size_t>(k);
    lists.nearCount = lists.firstCount = lists.lastCount = 0;
    for (uint32_t i = 0; i < cx.faceCount; ++i) {
        const Face &f = cx.faces[i];
        // A reflection point off the bound's ellipsoid makes the path too
        // long (withinBound says why the test is safe).
        if (!withinBound(f, start, end, r.maxLength))
            continue;
        lists.near[lists.nearCount++] = &f;
        // (b): the first face has the start, the last one the end, strictly
        // outside.
        if (strictlyOuter(f, start))
            lists.first[lists.firstCount++] = &f;
        if (strictlyOuter(f, end))
            lists.last[lists.lastCount++] = &f;
    }
    // The lists are in face order (ground first, then by code), so the
    // loops below visit each order's sequences in the results' order.
    const Face *seq[kSpecularMaxOrder];
    double points[3 * kSpecularMaxOrder];
    double length;
    for (uint32_t i = 0; i < lists.firstCount; ++i) {
        seq[0] = lists.first[i];
        // One reflection: the face has both ends outside.
        if (!strictlyOuter(*seq[0], end))
            continue;
        if (tracePath(cx, seq, 1, start, end, points, &length))
            appendPath(paths, k, seq, 1, points);
    }
    if (r.order >= 2) {
        for (uint32_t i = 0; i < lists.firstCount; ++i) {
            seq[0] = lists.first[i];
            for (uint32_t j = 0; j < lists.lastCount; ++j) {
                seq[1] = lists.last[j];
                if (!mayFollow(*seq[0], *seq[1]))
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
    EntryLists lists;
    const Face **block =
        static_cast<const Face **>(mxCalloc(3 * static_cast<size_t>(cx.faceCount) + 1, sizeof(const Face *)));
    lists.near = block;
    lists.first = block + cx.faceCount;
    lists.last = block + 2 * static_cast<size_t>(cx.faceCount);
    for (uint32_t k = 0; k < request.entryCount; ++k)
        searchEntry(cx, lists, k, paths);
    mxFree(block);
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
