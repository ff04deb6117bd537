// The box index: build and query.  See obstacle_index.h for why a query
// gives exactly the answer of testing every box with `intersects`.
#include "obstacle_index.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "general.h"
#include "matrix.h"

namespace {

inline bool isFiniteInterval(const double *interval)
{
    return isfinite(interval[0]) && isfinite(interval[1]);
}

inline double smaller(double a, double b) { return b < a ? b : a; }
inline double larger(double a, double b) { return b > a ? b : a; }

// Inner nodes of a tree over n > OBSTACLE_LEAF_SIZE boxes: every split of a
// range of more than OBSTACLE_LEAF_SIZE boxes leaves at least
// OBSTACLE_LEAF_SIZE / 2 in each half, so there are at most
// n / (OBSTACLE_LEAF_SIZE / 2) leaves and one inner node fewer.
inline uint64_t maxNodes(uint64_t n)
{
    return n > OBSTACLE_LEAF_SIZE ? n / (OBSTACLE_LEAF_SIZE / 2) : 0;
}

struct BuildState {
    ObstacleIndex *index;
    uint32_t *order;     // box numbers (into the finite boxes' arrays) in tree order
    double *key;         // split key of each finite box, by box number
    const double *lower[3]; // per-axis bounds by box number (the index's own
    const double *upper[3]; // arrays, filled in tree order only at the end)
};

// Partitions order[begin, end) so that the box at `mid` has the mid-th
// smallest key, the ones before it no larger, the ones after no smaller
// (Hoare's selection).  Keys are never NaN: each is the sum of two finite
// bounds.
void selectMedian(uint32_t *order, const double *key, uint32_t begin, uint32_t mid, uint32_t end)
{
    int64_t lo = begin, hi = static_cast<int64_t>(end) - 1;
    const int64_t target = mid;
    while (lo < hi) {
        const double pivot = key[order[lo + (hi - lo) / 2]];
        int64_t i = lo, j = hi;
        while (i <= j) {
            while (key[order[i]] < pivot)
                ++i;
            while (key[order[j]] > pivot)
                --j;
            if (i <= j) {
                const uint32_t t = order[i];
                order[i] = order[j];
                order[j] = t;
                ++i;
                --j;
            }
        }
        // Now [lo, j] <= pivot <= [i, hi], and keys between equal the pivot.
        if (target <= j)
            hi = j;
        else if (target >= i)
            lo = i;
        else
            break;
    }
}

void laneBounds(const BuildState &s, ObstacleNode &node, int lane, uint32_t begin, uint32_t end)
{
    for (int axis = 0; axis < 3; ++axis) {
        double lo = s.lower[axis][s.order[begin]];
        double hi = s.upper[axis][s.order[begin]];
        for (uint32_t i = begin + 1; i < end; ++i) {
            lo = smaller(lo, s.lower[axis][s.order[i]]);
            hi = larger(hi, s.upper[axis][s.order[i]]);
        }
        node.lower[axis][lane] = lo;
        node.upper[axis][lane] = hi;
    }
}

// Builds the subtree over order[begin, end) and describes it as a child of
// its parent: a leaf (count > 0) or a node (count 0).  Splits at the median
// box centre on the axis where the centres spread furthest; the shape of
// the tree only decides speed, never an answer.
void buildRange(BuildState &s, uint32_t begin, uint32_t end, uint32_t *first, uint32_t *count)
{
    const uint32_t n = end - begin;
    if (n <= OBSTACLE_LEAF_SIZE) {
        *first = begin;
        *count = n;
        return;
    }
    ObstacleIndex &index = *s.index;
    const uint32_t self = index.nodeCount++;
    int axis = 0;
    double widest = -1.0;
    for (int a = 0; a < 3; ++a) {
        double lo = s.lower[a][s.order[begin]] + s.upper[a][s.order[begin]];
        double hi = lo;
        for (uint32_t i = begin + 1; i < end; ++i) {
            const double c = s.lower[a][s.order[i]] + s.upper[a][s.order[i]];
            lo = smaller(lo, c);
            hi = larger(hi, c);
        }
        // Centres of boxes near the largest doubles may overflow to
        // infinity; the spread then only ranks the axes, which is all it is
        // for.
        const double spread = hi - lo;
        if (spread > widest) {
            widest = spread;
            axis = a;
        }
    }
    for (uint32_t i = begin; i < end; ++i)
        s.key[s.order[i]] = s.lower[axis][s.order[i]] + s.upper[axis][s.order[i]];
    const uint32_t mid = begin + n / 2;
    selectMedian(s.order, s.key, begin, mid, end);

    uint32_t childFirst[2], childCount[2];
    buildRange(s, begin, mid, &childFirst[0], &childCount[0]);
    buildRange(s, mid, end, &childFirst[1], &childCount[1]);
    ObstacleNode &node = index.nodes[self];
    laneBounds(s, node, 0, begin, mid);
    laneBounds(s, node, 1, mid, end);
    for (int c = 0; c < 2; ++c) {
        node.first[c] = childFirst[c];
        node.count[c] = childCount[c];
    }
    *first = self;
    *count = 0;
}

inline unsigned testLeaf(ObstacleIndex &index, const double *p, const double *d, uint32_t first,
                         uint32_t count)
{
    for (uint32_t i = first; i < first + count; i += 2) {
        const double *lower[3] = {index.lower[0] + i, index.lower[1] + i, index.lower[2] + i};
        const double *upper[3] = {index.upper[0] + i, index.upper[1] + i, index.upper[2] + i};
        const unsigned met = slabTestPairSse2(p, d, lower, upper);
        if (met != 0) {
            // Lane 1 of a leaf of odd size is the next leaf's first box or
            // the copy of the last box: a real box either way.
            const uint32_t hit = (met & 1u) ? i : i + 1;
            index.lastBlocker = hit < index.boxCount ? hit : index.boxCount - 1;
            return 1;
        }
    }
    return 0;
}

} // namespace

size_t obstacleIndexBytes(uint32_t count)
{
    const uint64_t n = count;
    const uint64_t bytes = 6 * (n + 1) * sizeof(double)          // bounds, padded
                           + maxNodes(n) * sizeof(ObstacleNode)  // tree
                           + 3 * n * sizeof(const double *)      // other boxes
                           + n * sizeof(double)                  // split keys
                           + n * sizeof(uint32_t);               // tree order
    return bytes > static_cast<uint64_t>(static_cast<size_t>(-1)) ? static_cast<size_t>(-1)
                                                                   : static_cast<size_t>(bytes);
}

void buildObstacleIndex(ObstacleIndex &index, const ObstacleSet &set)
{
    memset(&index, 0, sizeof index);
    index.all = set;
    const uint32_t n = set.count;
    if (n == 0)
        return;

    char *block = static_cast<char *>(mxMalloc(obstacleIndexBytes(n)));
    index.storage = block;
    for (int axis = 0; axis < 3; ++axis) {
        index.lower[axis] = reinterpret_cast<double *>(block);
        block += (n + 1) * sizeof(double);
        index.upper[axis] = reinterpret_cast<double *>(block);
        block += (n + 1) * sizeof(double);
    }
    index.nodes = reinterpret_cast<ObstacleNode *>(block);
    block += maxNodes(n) * sizeof(ObstacleNode);
    index.otherX = reinterpret_cast<const double **>(block);
    block += n * sizeof(const double *);
    index.otherY = reinterpret_cast<const double **>(block);
    block += n * sizeof(const double *);
    index.otherZ = reinterpret_cast<const double **>(block);
    block += n * sizeof(const double *);
    double *key = reinterpret_cast<double *>(block);
    block += n * sizeof(double);
    uint32_t *order = reinterpret_cast<uint32_t *>(block);

    // Finite boxes as smallest and largest bound per axis, first in the
    // caller's order (in the upper halves of the key and bound arrays'
    // storage, see below); the others stay as they are.
    double *byNumber[6];
    for (int axis = 0; axis < 3; ++axis) {
        byNumber[2 * axis] = index.lower[axis];
        byNumber[2 * axis + 1] = index.upper[axis];
    }
    uint32_t finite = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double *interval[3] = {set.xIntervals[i], set.yIntervals[i], set.zIntervals[i]};
        if (!isFiniteInterval(interval[0]) || !isFiniteInterval(interval[1]) ||
            !isFiniteInterval(interval[2])) {
            index.otherX[index.otherCount] = interval[0];
            index.otherY[index.otherCount] = interval[1];
            index.otherZ[index.otherCount] = interval[2];
            ++index.otherCount;
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            byNumber[2 * axis][finite] = smaller(interval[axis][0], interval[axis][1]);
            byNumber[2 * axis + 1][finite] = larger(interval[axis][0], interval[axis][1]);
        }
        order[finite] = finite;
        ++finite;
    }
    index.boxCount = finite;
    if (finite == 0)
        return;

    BuildState s;
    s.index = &index;
    s.order = order;
    s.key = key;
    for (int axis = 0; axis < 3; ++axis) {
        s.lower[axis] = index.lower[axis];
        s.upper[axis] = index.upper[axis];
    }
    uint32_t rootFirst, rootCount;
    buildRange(s, 0, finite, &rootFirst, &rootCount);

    for (int axis = 0; axis < 3; ++axis) {
        double lo = index.lower[axis][0], hi = index.upper[axis][0];
        for (uint32_t i = 1; i < finite; ++i) {
            lo = smaller(lo, index.lower[axis][i]);
            hi = larger(hi, index.upper[axis][i]);
        }
        index.sceneLower[axis] = lo;
        index.sceneUpper[axis] = hi;
    }

    // Bring the bounds into tree order, through the key array as scratch,
    // and pad each to an even count with a copy of the last box.
    for (int b = 0; b < 6; ++b) {
        double *bound = byNumber[b];
        for (uint32_t i = 0; i < finite; ++i)
            key[i] = bound[order[i]];
        for (uint32_t i = 0; i < finite; ++i)
            bound[i] = key[i];
        bound[finite] = bound[finite - 1];
    }
}

void freeObstacleIndex(ObstacleIndex &index)
{
    if (index.storage != 0)
        mxFree(index.storage);
    index.storage = 0;
}

unsigned slabTestPairPortable(const double *p, const double *d, const double *const lower[3],
                              const double *const upper[3])
{
    unsigned met = 0;
    for (int lane = 0; lane < 2; ++lane) {
        double maxEntry = -kLargestDouble;
        double minExit = kLargestDouble;
        for (int axis = 0; axis < 3; ++axis) {
            const double nearBound = d[axis] > 0.0 ? lower[axis][lane] : upper[axis][lane];
            const double farBound = d[axis] > 0.0 ? upper[axis][lane] : lower[axis][lane];
            const double entry = (nearBound - p[axis]) / d[axis];
            const double exit = (farBound - p[axis]) / d[axis];
            if (entry > maxEntry)
                maxEntry = entry;
            if (exit < minExit)
                minExit = exit;
        }
        if (maxEntry <= minExit && maxEntry <= 1.0 && minExit >= 0.0)
            met |= 1u << lane;
    }
    return met;
}

#if defined(__SSE2__)
unsigned slabTestPairSse2(const double *p, const double *d, const double *const lower[3],
                          const double *const upper[3])
{
    const __m128d zero = _mm_setzero_pd();
    __m128d nearOffset[3], farOffset[3], direction[3];
    __m128d rejected = zero;
    // Division-free first: entry > 1 or exit < 0 on any axis rejects the
    // lane (see obstacle_index.h); most boxes and nodes go here.
    for (int axis = 0; axis < 3; ++axis) {
        const __m128d start = _mm_set1_pd(p[axis]);
        direction[axis] = _mm_set1_pd(d[axis]);
        if (d[axis] > 0.0) {
            nearOffset[axis] = _mm_sub_pd(_mm_loadu_pd(lower[axis]), start);
            farOffset[axis] = _mm_sub_pd(_mm_loadu_pd(upper[axis]), start);
            rejected = _mm_or_pd(rejected, _mm_cmpgt_pd(nearOffset[axis], direction[axis]));
            rejected = _mm_or_pd(rejected, _mm_cmplt_pd(farOffset[axis], zero));
        } else {
            nearOffset[axis] = _mm_sub_pd(_mm_loadu_pd(upper[axis]), start);
            farOffset[axis] = _mm_sub_pd(_mm_loadu_pd(lower[axis]), start);
            rejected = _mm_or_pd(rejected, _mm_cmplt_pd(nearOffset[axis], direction[axis]));
            rejected = _mm_or_pd(rejected, _mm_cmpgt_pd(farOffset[axis], zero));
        }
    }
    if (_mm_movemask_pd(rejected) == 3)
        return 0;
    // No quotient is NaN here, so max and min pick what the strict
    // comparisons of the slab test pick (up to the sign of a zero, which no
    // comparison sees).
    __m128d maxEntry = _mm_set1_pd(-kLargestDouble);
    __m128d minExit = _mm_set1_pd(kLargestDouble);
    for (int axis = 0; axis < 3; ++axis) {
        maxEntry = _mm_max_pd(maxEntry, _mm_div_pd(nearOffset[axis], direction[axis]));
        minExit = _mm_min_pd(minExit, _mm_div_pd(farOffset[axis], direction[axis]));
    }
    __m128d met = _mm_and_pd(_mm_cmple_pd(maxEntry, minExit),
                             _mm_cmple_pd(maxEntry, _mm_set1_pd(1.0)));
    met = _mm_and_pd(met, _mm_cmpge_pd(minExit, zero));
    met = _mm_andnot_pd(rejected, met);
    return static_cast<unsigned>(_mm_movemask_pd(met));
}

bool obstacleIndexHasSse2() { return true; }
#else
unsigned slabTestPairSse2(const double *p, const double *d, const double *const lower[3],
                          const double *const upper[3])
{
    return slabTestPairPortable(p, d, lower, upper);
}

bool obstacleIndexHasSse2() { return false; }
#endif

bool isSegmentBlocked(ObstacleIndex &index, const double *p, const double *q)
{
    if (index.all.count == 0)
        return false;
    double d[3];
    bool treeTakes = index.boxCount != 0;
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = q[axis] - p[axis];
        if (d[axis] == 0.0)
            d[axis] = kZeroDirection;
        // Finite p, q and q - p, and every finite bound minus p finite: then
        // no quotient is NaN (see obstacle_index.h).  The comparisons are
        // false for NaN, which then also sends the segment to the full scan.
        const double reach = kLargestDouble;
        treeTakes = treeTakes && fabs(p[axis]) <= reach && fabs(q[axis]) <= reach &&
                    fabs(d[axis]) <= reach &&
                    fabs(index.sceneLower[axis] - p[axis]) <= reach &&
                    fabs(index.sceneUpper[axis] - p[axis]) <= reach;
    }
    if (!treeTakes) {
        const ObstacleSet &all = index.all;
        for (uint32_t i = 0; i < all.count; ++i)
            if (intersects(p, q, all.xIntervals[i], all.yIntervals[i], all.zIntervals[i]))
                return true;
        return false;
    }
    for (uint32_t i = 0; i < index.otherCount; ++i)
        if (intersects(p, q, index.otherX[i], index.otherY[i], index.otherZ[i]))
            return true;

    // The box that blocked last blocks again more often than not (a bus in
    // front of the receiver, say): try its pair first.
    if (testLeaf(index, p, d, index.lastBlocker, 1))
        return true;
    if (index.nodeCount == 0)
        return testLeaf(index, p, d, 0, index.boxCount) != 0;

    // Depth-first, any hit ends the search.  A node's two children split
    // its boxes in halves, so the depth stays below 32 and each level
    // leaves at most one node on the stack.
    uint32_t stack[64];
    uint32_t depth = 0;
    uint32_t node = 0;
    for (;;) {
        const ObstacleNode &n = index.nodes[node];
        const double *lower[3] = {n.lower[0], n.lower[1], n.lower[2]};
        const double *upper[3] = {n.upper[0], n.upper[1], n.upper[2]};
        const unsigned met = slabTestPairSse2(p, d, lower, upper);
        uint32_t next[2];
        uint32_t nextCount = 0;
        for (int c = 0; c < 2; ++c) {
            if ((met & (1u << c)) == 0)
                continue;
            if (n.count[c] != 0) {
                if (testLeaf(index, p, d, n.first[c], n.count[c]))
                    return true;
            } else {
                next[nextCount++] = n.first[c];
            }
        }
        if (nextCount == 2)
            stack[depth++] = next[1];
        if (nextCount != 0) {
            node = next[0];
        } else {
            if (depth == 0)
                return false;
            node = stack[--depth];
        }
    }
}
