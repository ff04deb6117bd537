// The box index: build and query.  See obstacle_index.h for why a query
// gives exactly the answer of testing every box with `intersects`.
#include "obstacle_index.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Four boxes at a time where the processor has AVX, chosen per call.  Not
// on Windows, where the compilers do not keep 32-byte stack alignment.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(_WIN32)
#define OBSTACLE_INDEX_AVX 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "general.h"
#include "matrix.h"

namespace {

// The search is inlined into each leaf test's own function, so that the
// AVX one is compiled for AVX as a whole.
#if defined(__GNUC__)
#define OBSTACLE_ALWAYS_INLINE __attribute__((always_inline))
#else
#define OBSTACLE_ALWAYS_INLINE
#endif

// Coordinates of at most this magnitude have differences of at most 2^1022.
const double kModerate = 0x1p1021;

// Copies of the last box after it: a test of four lanes from a leaf's first
// box reads at most three boxes past the leaf's end.
const uint32_t kPad = 3;

bool cpuHasAvx();

inline bool isFiniteInterval(const double *interval)
{
    return isfinite(interval[0]) && isfinite(interval[1]);
}

inline double smaller(double a, double b) { return b < a ? b : a; }
inline double larger(double a, double b) { return b > a ? b : a; }

// Inner nodes of a tree over n > OBSTACLE_LEAF_SIZE boxes: halving a range
// of more than OBSTACLE_LEAF_SIZE boxes leaves at least
// OBSTACLE_LEAF_SIZE / 2 in each half, so halving down to leaves makes at
// most n / (OBSTACLE_LEAF_SIZE / 2) leaves and one halving fewer; a node
// stands for one halving or more.
inline uint64_t maxNodes(uint64_t n)
{
    return n > OBSTACLE_LEAF_SIZE ? n / (OBSTACLE_LEAF_SIZE / 2) : 0;
}

struct BuildState {
    ObstacleIndex *index;
    const uint32_t *order;  // box numbers (into the finite boxes' arrays) in tree order
    const double *lower[3]; // per-axis bounds by box number (the index's own
    const double *upper[3]; // arrays, brought into tree order at the end)
};

// Spreads the low 10 bits of v to every third bit.
inline uint32_t spreadBits(uint32_t v)
{
    v &= 0x3ffu;
    v = (v | (v << 16)) & 0x030000ffu;
    v = (v | (v << 8)) & 0x0300f00fu;
    v = (v | (v << 4)) & 0x030c30c3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

// Position of t in [lo, hi] on a grid of 1024 steps.  A span that is 0 or
// not a number puts everything on step 0.  The codes only order the boxes.
inline uint32_t gridStep(double t, double lo, double hi)
{
    const double u = (t - lo) / (hi - lo);
    if (!(u > 0.0))
        return 0;
    return u < 1.0 ? static_cast<uint32_t>(u * 1023.0) : 1023u;
}

// Sorts order[0, n) by codes[order[i]], 11 bits at a time from the least
// significant.
void radixSort(uint32_t *order, uint32_t *spare, const uint32_t *codes, uint32_t n)
{
    uint32_t counts[2048];
    for (int shift = 0; shift < 33; shift += 11) {
        memset(counts, 0, sizeof counts);
        for (uint32_t i = 0; i < n; ++i)
            ++counts[(codes[order[i]] >> shift) & 2047u];
        uint32_t sum = 0;
        for (uint32_t c = 0; c < 2048; ++c) {
            const uint32_t k = counts[c];
            counts[c] = sum;
            sum += k;
        }
        for (uint32_t i = 0; i < n; ++i)
            spare[counts[(codes[order[i]] >> shift) & 2047u]++] = order[i];
        memcpy(order, spare, n * sizeof(uint32_t));
    }
}

struct Bounds {
    double lower[3];
    double upper[3];
};

void boxBounds(const BuildState &s, uint32_t begin, uint32_t end, Bounds *bounds)
{
    for (int a = 0; a < 3; ++a) {
        bounds->lower[a] = s.lower[a][s.order[begin]];
        bounds->upper[a] = s.upper[a][s.order[begin]];
        for (uint32_t i = begin + 1; i < end; ++i) {
            bounds->lower[a] = smaller(bounds->lower[a], s.lower[a][s.order[i]]);
            bounds->upper[a] = larger(bounds->upper[a], s.upper[a][s.order[i]]);
        }
    }
}

uint32_t buildNode(BuildState &s, uint32_t begin, uint32_t end, Bounds *bounds);

// The subtree over order[begin, end) as a child of its parent: a leaf
// (count > 0) or a node (count 0), and the bounds of its boxes.
void buildChild(BuildState &s, uint32_t begin, uint32_t end, uint32_t *first, uint32_t *count,
                Bounds *bounds)
{
    if (end - begin <= OBSTACLE_LEAF_SIZE) {
        boxBounds(s, begin, end, bounds);
        *first = begin;
        *count = end - begin;
        return;
    }
    *first = buildNode(s, begin, end, bounds);
    *count = 0;
}

// A node over order[begin, end), more than a leaf's worth of boxes.  The
// boxes come sorted along a Z-order curve through their centres, so halving
// a range halves it in space as well: the node's lanes are the halves of
// its halves (a half that makes a leaf stays one lane).  Each node stands
// for two levels of halving, so the tree is at most 16 nodes deep.  The
// shape of the tree only decides speed, never an answer.
uint32_t buildNode(BuildState &s, uint32_t begin, uint32_t end, Bounds *bounds)
{
    ObstacleIndex &index = *s.index;
    const uint32_t self = index.nodeCount++;
    uint32_t rangeBegin[OBSTACLE_NODE_LANES], rangeEnd[OBSTACLE_NODE_LANES];
    uint32_t lanes = 0;
    const uint32_t mid = begin + (end - begin) / 2;
    const uint32_t halfBegin[2] = {begin, mid}, halfEnd[2] = {mid, end};
    for (int h = 0; h < 2; ++h) {
        const uint32_t n = halfEnd[h] - halfBegin[h];
        if (n <= OBSTACLE_LEAF_SIZE) {
            rangeBegin[lanes] = halfBegin[h];
            rangeEnd[lanes++] = halfEnd[h];
            continue;
        }
        const uint32_t quarter = halfBegin[h] + n / 2;
        rangeBegin[lanes] = halfBegin[h];
        rangeEnd[lanes++] = quarter;
        rangeBegin[lanes] = quarter;
        rangeEnd[lanes++] = halfEnd[h];
    }
    uint32_t first[OBSTACLE_NODE_LANES], count[OBSTACLE_NODE_LANES];
    Bounds child[OBSTACLE_NODE_LANES];
    for (uint32_t c = 0; c < lanes; ++c)
        buildChild(s, rangeBegin[c], rangeEnd[c], &first[c], &count[c], &child[c]);
    ObstacleNode &node = index.nodes[self];
    for (uint32_t c = 0; c < OBSTACLE_NODE_LANES; ++c) {
        const bool used = c < lanes;
        for (int a = 0; a < 3; ++a) {
            node.lower[a][c] = used ? child[c].lower[a] : HUGE_VAL;
            node.upper[a][c] = used ? child[c].upper[a] : -HUGE_VAL;
        }
        node.first[c] = used ? first[c] : OBSTACLE_EMPTY_LANE;
        node.count[c] = used ? count[c] : 0;
    }
    *bounds = child[0];
    for (uint32_t c = 1; c < lanes; ++c)
        for (int a = 0; a < 3; ++a) {
            bounds->lower[a] = smaller(bounds->lower[a], child[c].lower[a]);
            bounds->upper[a] = larger(bounds->upper[a], child[c].upper[a]);
        }
    return self;
}

} // namespace

size_t obstacleIndexBytes(uint32_t count)
{
    const uint64_t n = count;
    // Doubles first, then the nodes (doubles and 32-bit counts), then the
    // references and the 32-bit arrays, so that each array is aligned for
    // its type when the block is; the size is a multiple of 16, for a host
    // that aligns a block by its size.
    uint64_t bytes = 6 * (n + kPad) * sizeof(double)       // bounds, padded
                     + n * sizeof(double)                  // codes, scratch
                     + maxNodes(n) * sizeof(ObstacleNode)  // tree
                     + 3 * n * sizeof(const double *)      // other boxes
                     + 2 * n * sizeof(uint32_t);           // tree order, spare
    bytes = (bytes + 15) & ~static_cast<uint64_t>(15);
    return bytes > static_cast<uint64_t>(static_cast<size_t>(-1)) ? static_cast<size_t>(-1)
                                                                   : static_cast<size_t>(bytes);
}

void buildObstacleIndex(ObstacleIndex &index, const ObstacleSet &set)
{
    memset(&index, 0, sizeof index);
    index.all = set;
    index.useAvx = cpuHasAvx();
    const uint32_t n = set.count;
    if (n == 0)
        return;

    char *block = static_cast<char *>(mxMalloc(obstacleIndexBytes(n)));
    index.storage = block;
    // lower[0], lower[1], lower[2], upper[0], upper[1], upper[2]: bound
    // (axis, side) of box i at (3 * side + axis) * (n + kPad) + i, the
    // layout of a node's lanes with a stride of n + kPad instead of 2.
    for (int axis = 0; axis < 3; ++axis)
        index.lower[axis] = reinterpret_cast<double *>(block) + axis * (n + kPad);
    for (int axis = 0; axis < 3; ++axis)
        index.upper[axis] = reinterpret_cast<double *>(block) + (3 + axis) * (n + kPad);
    block += 6 * (n + kPad) * sizeof(double);
    index.stride = n + kPad;
    double *scratch = reinterpret_cast<double *>(block);  // also two code arrays
    block += n * sizeof(double);
    index.nodes = reinterpret_cast<ObstacleNode *>(block);
    block += maxNodes(n) * sizeof(ObstacleNode);
    index.otherX = reinterpret_cast<const double **>(block);
    block += n * sizeof(const double *);
    index.otherY = reinterpret_cast<const double **>(block);
    block += n * sizeof(const double *);
    index.otherZ = reinterpret_cast<const double **>(block);
    block += n * sizeof(const double *);
    uint32_t *order = reinterpret_cast<uint32_t *>(block);
    block += n * sizeof(uint32_t);
    uint32_t *spare = reinterpret_cast<uint32_t *>(block);

    // Finite boxes as smallest and largest bound per axis, first in the
    // caller's order; the others stay as they are.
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
#if defined(__SSE2__)
    index.flat = finite <= OBSTACLE_FLAT_SCREEN_BOXES;
#endif

    // Z-order codes of the box centres (half sums: finite near the largest
    // doubles), then the boxes sorted by them.
    double centreLo[3], centreHi[3];
    for (int axis = 0; axis < 3; ++axis) {
        centreLo[axis] = centreHi[axis] = 0.5 * index.lower[axis][0] + 0.5 * index.upper[axis][0];
        for (uint32_t i = 1; i < finite; ++i) {
            const double c = 0.5 * index.lower[axis][i] + 0.5 * index.upper[axis][i];
            centreLo[axis] = smaller(centreLo[axis], c);
            centreHi[axis] = larger(centreHi[axis], c);
        }
    }
    // One grid step for all axes, so that a flat scene splits across its
    // breadth before its height.
    double span = 0.0;
    for (int axis = 0; axis < 3; ++axis)
        span = larger(span, centreHi[axis] - centreLo[axis]);
    uint32_t *codes = reinterpret_cast<uint32_t *>(scratch);
    for (uint32_t i = 0; i < finite; ++i) {
        uint32_t code = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double c = 0.5 * index.lower[axis][i] + 0.5 * index.upper[axis][i];
            code |= spreadBits(gridStep(c, centreLo[axis], centreLo[axis] + span)) << axis;
        }
        codes[i] = code;
    }
    radixSort(order, spare, codes, finite);

    BuildState s;
    s.index = &index;
    s.order = order;
    for (int axis = 0; axis < 3; ++axis) {
        s.lower[axis] = index.lower[axis];
        s.upper[axis] = index.upper[axis];
    }
    uint32_t rootFirst, rootCount;
    Bounds scene;
    buildChild(s, 0, finite, &rootFirst, &rootCount, &scene);
    index.moderate = true;
    for (int axis = 0; axis < 3; ++axis) {
        index.sceneLower[axis] = scene.lower[axis];
        index.sceneUpper[axis] = scene.upper[axis];
        index.moderate = index.moderate && fabs(scene.lower[axis]) <= kModerate &&
                         fabs(scene.upper[axis]) <= kModerate;
    }

    // Bring the bounds into tree order, through the scratch array, and pad
    // each with copies of the last box, for the lanes a leaf test reads
    // past the last box.
    for (int b = 0; b < 6; ++b) {
        double *bound = byNumber[b];
        for (uint32_t i = 0; i < finite; ++i)
            scratch[i] = bound[order[i]];
        for (uint32_t i = 0; i < finite; ++i)
            bound[i] = scratch[i];
        for (uint32_t i = 0; i < kPad; ++i)
            bound[finite + i] = bound[finite - 1];
    }
}

void freeObstacleIndex(ObstacleIndex &index)
{
    if (index.storage != 0)
        mxFree(index.storage);
    index.storage = 0;
}

namespace {

// Margins of the division-free rejection (obstacle_index.h).
const double kNearMargin = 0x1p-50;
const double kFarScale = 0x1p1000;

// A segment as the pair tests take it: its start, its direction (the
// stand-in put for a zero component) and, per axis, which side of a box is
// met first: 0, the smaller bound, for a positive direction, 1 for a
// negative one.  That is the orientation rule of `intersects` for boxes
// whose bounds are numbers.
struct SegmentRay {
    double p[3];
    double d[3];
    uint32_t nearSide[3];
};

inline void makeRay(SegmentRay &ray, const double *p, const double *d)
{
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        ray.p[axis] = p[axis];
        ray.d[axis] = d[axis];
        ray.nearSide[axis] = d[axis] > 0.0 ? 0u : 1u;
    }
}

// Bound (axis, side) of lane l lies at base[(3 * side + axis) * stride + l]:
// stride 4 in a node (2 in the tests' pairs), the padded box count in the box arrays.
inline unsigned pairTestPortable(const SegmentRay &ray, const double *base, size_t stride)
{
    unsigned met = 0;
    for (int lane = 0; lane < 2; ++lane) {
        double maxEntry = -kLargestDouble;
        double minExit = kLargestDouble;
        for (int axis = 0; axis < 3; ++axis) {
            const uint32_t nearSide = ray.nearSide[axis];
            const double nearBound = base[(3 * nearSide + axis) * stride + lane];
            const double farBound = base[(3 * (1 - nearSide) + axis) * stride + lane];
            const double entry = (nearBound - ray.p[axis]) / ray.d[axis];
            const double exit = (farBound - ray.p[axis]) / ray.d[axis];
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

// Where a lane's near and far bound lie, per axis, from a lane block's
// base: (3 * side + axis) * stride.
struct LaneOffsets {
    size_t nearOffset[3];
    size_t farOffset[3];
};

inline void makeOffsets(LaneOffsets &offsets, const SegmentRay &ray, size_t stride)
{
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        offsets.nearOffset[axis] = (3 * ray.nearSide[axis] + axis) * stride;
        offsets.farOffset[axis] = (3 * (1 - ray.nearSide[axis]) + axis) * stride;
    }
}

#if defined(__SSE2__)
// The ray in both lanes, and the sign of each direction, for the
// division-free test.
struct SseRay {
    __m128d p[3];
    __m128d d[3];
    __m128d sign[3];       // -0.0 where d < 0, else +0.0
    __m128d nearLimit[3];  // |d| (1 + 2^-50)
    __m128d farLimit[3];   // -|d|
};

inline void makeSseRay(SseRay &sse, const SegmentRay &ray)
{
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        sse.p[axis] = _mm_set1_pd(ray.p[axis]);
        sse.d[axis] = _mm_set1_pd(ray.d[axis]);
        sse.sign[axis] = _mm_set1_pd(ray.nearSide[axis] ? -0.0 : 0.0);
        sse.nearLimit[axis] = _mm_set1_pd(fabs(ray.d[axis]) * (1.0 + kNearMargin));
        sse.farLimit[axis] = _mm_set1_pd(-fabs(ray.d[axis]));
    }
}

// The division-free rejection on one axis (obstacle_index.h): all ones in a
// lane whose box or node is not met, for the offsets near - p and far - p.
// The signs are turned over for a negative d, which is exact.
inline __m128d rejectedOnAxis(const SseRay &ray, int axis, __m128d nearOffset, __m128d farOffset)
{
    const __m128d nearTurned = _mm_xor_pd(nearOffset, ray.sign[axis]);
    const __m128d farTurned = _mm_xor_pd(farOffset, ray.sign[axis]);
    const __m128d farScaled = _mm_mul_pd(farTurned, _mm_set1_pd(kFarScale));
    return _mm_or_pd(_mm_cmpgt_pd(nearTurned, ray.nearLimit[axis]),
                     _mm_cmple_pd(farScaled, ray.farLimit[axis]));
}

inline unsigned pairTestSse2(const SseRay &ray, const LaneOffsets &at, const double *base)
{
    const __m128d zero = _mm_setzero_pd();
    __m128d nearOffset[3], farOffset[3];
    __m128d rejected = zero;
    // Unrolled, so that the offsets stay in registers.
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        nearOffset[axis] = _mm_sub_pd(_mm_loadu_pd(base + at.nearOffset[axis]), ray.p[axis]);
        farOffset[axis] = _mm_sub_pd(_mm_loadu_pd(base + at.farOffset[axis]), ray.p[axis]);
        rejected = _mm_or_pd(rejected,
                             rejectedOnAxis(ray, axis, nearOffset[axis], farOffset[axis]));
    }
    if (_mm_movemask_pd(rejected) == 3)
        return 0;
    // No quotient is NaN here, so max and min pick what the strict
    // comparisons of the slab test pick (up to the sign of a zero, which no
    // comparison sees).
    __m128d maxEntry = _mm_set1_pd(-kLargestDouble);
    __m128d minExit = _mm_set1_pd(kLargestDouble);
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        maxEntry = _mm_max_pd(maxEntry, _mm_div_pd(nearOffset[axis], ray.d[axis]));
        minExit = _mm_min_pd(minExit, _mm_div_pd(farOffset[axis], ray.d[axis]));
    }
    __m128d met = _mm_and_pd(_mm_cmple_pd(maxEntry, minExit),
                             _mm_cmple_pd(maxEntry, _mm_set1_pd(1.0)));
    met = _mm_and_pd(met, _mm_cmpge_pd(minExit, zero));
    met = _mm_andnot_pd(rejected, met);
    return static_cast<unsigned>(_mm_movemask_pd(met));
}
#endif

#if defined(OBSTACLE_INDEX_AVX)
// The SSE2 ray, four lanes wide.
struct AvxRay {
    __m256d p[3];
    __m256d d[3];
    __m256d sign[3];
    __m256d nearLimit[3];
    __m256d farLimit[3];
};

__attribute__((target("avx"))) inline void makeAvxRay(AvxRay &avx, const SegmentRay &ray)
{
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        avx.p[axis] = _mm256_set1_pd(ray.p[axis]);
        avx.d[axis] = _mm256_set1_pd(ray.d[axis]);
        avx.sign[axis] = _mm256_set1_pd(ray.nearSide[axis] ? -0.0 : 0.0);
        avx.nearLimit[axis] = _mm256_set1_pd(fabs(ray.d[axis]) * (1.0 + kNearMargin));
        avx.farLimit[axis] = _mm256_set1_pd(-fabs(ray.d[axis]));
    }
}

// pairTestSse2 on four lanes: the same expressions, lane by lane.  The
// ordered, quiet comparisons are those of SSE2's cmpgt, cmple, cmpge for
// numbers, and no lane holds a NaN here.
__attribute__((target("avx"))) inline unsigned quadTestAvx(const AvxRay &ray, const LaneOffsets &at,
                                                           const double *base)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scale = _mm256_set1_pd(kFarScale);
    __m256d nearOffset[3], farOffset[3];
    __m256d rejected = zero;
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        nearOffset[axis] = _mm256_sub_pd(_mm256_loadu_pd(base + at.nearOffset[axis]), ray.p[axis]);
        farOffset[axis] = _mm256_sub_pd(_mm256_loadu_pd(base + at.farOffset[axis]), ray.p[axis]);
        const __m256d nearTurned = _mm256_xor_pd(nearOffset[axis], ray.sign[axis]);
        const __m256d farScaled =
            _mm256_mul_pd(_mm256_xor_pd(farOffset[axis], ray.sign[axis]), scale);
        rejected = _mm256_or_pd(rejected, _mm256_cmp_pd(nearTurned, ray.nearLimit[axis], _CMP_GT_OQ));
        rejected = _mm256_or_pd(rejected, _mm256_cmp_pd(farScaled, ray.farLimit[axis], _CMP_LE_OQ));
    }
    if (_mm256_movemask_pd(rejected) == 15)
        return 0;
    __m256d maxEntry = _mm256_set1_pd(-kLargestDouble);
    __m256d minExit = _mm256_set1_pd(kLargestDouble);
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        maxEntry = _mm256_max_pd(maxEntry, _mm256_div_pd(nearOffset[axis], ray.d[axis]));
        minExit = _mm256_min_pd(minExit, _mm256_div_pd(farOffset[axis], ray.d[axis]));
    }
    __m256d met = _mm256_and_pd(_mm256_cmp_pd(maxEntry, minExit, _CMP_LE_OQ),
                                _mm256_cmp_pd(maxEntry, _mm256_set1_pd(1.0), _CMP_LE_OQ));
    met = _mm256_and_pd(met, _mm256_cmp_pd(minExit, zero, _CMP_GE_OQ));
    met = _mm256_andnot_pd(rejected, met);
    return static_cast<unsigned>(_mm256_movemask_pd(met));
}

// AVX, and the operating system saving its registers: asked of the
// processor itself, with nothing from the C library.
bool cpuHasAvx()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return (low & 6u) == 6u;
}
#else
bool cpuHasAvx() { return false; }
#endif

// One segment's walk over the tree, with the pair test of this build: the
// SSE2 one where it is built, else the portable one.
struct Query {
    const ObstacleIndex *index;
    SegmentRay ray;
#if defined(__SSE2__)
    SseRay sse;
#endif
    LaneOffsets nodeLanes;  // a node's lanes (stride 4)
    LaneOffsets boxLanes;   // the box arrays
};

// The lanes of a node that the slab test on the lanes' bounds keeps (bit
// c: lane c), two at a time.
inline unsigned nodeLanesSse2(const Query &q, const ObstacleNode &node)
{
#if defined(__SSE2__)
    return pairTestSse2(q.sse, q.nodeLanes, node.lower[0]) |
           (pairTestSse2(q.sse, q.nodeLanes, node.lower[0] + 2) << 2);
#else
    return pairTestPortable(q.ray, node.lower[0], OBSTACLE_NODE_LANES) |
           (pairTestPortable(q.ray, node.lower[0] + 2, OBSTACLE_NODE_LANES) << 2);
#endif
}

inline unsigned boxPair(const Query &q, uint32_t i)
{
#if defined(__SSE2__)
    return pairTestSse2(q.sse, q.boxLanes, q.index->lower[0] + i);
#else
    return pairTestPortable(q.ray, q.index->lower[0] + i, q.index->stride);
#endif
}

// Boxes first .. first + count - 1, two at a time.  Lane 1 of the last pair
// of a leaf of odd size is the next leaf's first box or the copy of the
// last box: a real box either way, so its answer may stand.
inline bool leafMet(const Query &q, uint32_t first, uint32_t count)
{
    // Both pairs of a leaf of up to four boxes before the first branch:
    // two independent chains.
    if (count > 2)
        return (boxPair(q, first) | boxPair(q, first + 2)) != 0;
    return boxPair(q, first) != 0;
}

struct PairLeaves {
    const Query *query;
    bool met(uint32_t first, uint32_t count) const { return leafMet(*query, first, count); }
    unsigned lanes(const ObstacleNode &node) const { return nodeLanesSse2(*query, node); }
};

#if defined(OBSTACLE_INDEX_AVX)
// A leaf in one test of four lanes; lanes past its end are the next boxes
// or copies of the last one, real boxes either way.
struct QuadLeaves {
    const Query *query;
    AvxRay ray;
    __attribute__((target("avx"))) bool met(uint32_t first, uint32_t) const
    {
        return quadTestAvx(ray, query->boxLanes, query->index->lower[0] + first) != 0;
    }
    __attribute__((target("avx"))) unsigned lanes(const ObstacleNode &node) const
    {
        return quadTestAvx(ray, query->nodeLanes, node.lower[0]);
    }
};
#endif

// The lowest set bit of a lane mask that is not 0.
inline uint32_t lowestLane(unsigned mask)
{
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_ctz(mask));
#else
    uint32_t c = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++c;
    }
    return c;
#endif
}

// Depth-first; any hit ends the search.  A node's lanes get the boxes'
// test on their bounds, which never rules out a box that is met (see
// obstacle_index.h).  The tree is at most 16 nodes deep and a node leaves
// at most three lanes on the stack: 48 at most.
template <class Leaves>
OBSTACLE_ALWAYS_INLINE inline bool searchTree(const Query &query, const Leaves &leaves)
{
    const ObstacleIndex &index = *query.index;
    if (index.nodeCount == 0)
        return leaves.met(0, index.boxCount);
    uint32_t stack[64];
    uint32_t depth = 0;
    uint32_t node = 0;
    const ObstacleNode *nodes = index.nodes;
    for (;;) {
        const ObstacleNode &n = nodes[node];
        unsigned kept = leaves.lanes(n);
        uint32_t next = OBSTACLE_EMPTY_LANE;
        while (kept != 0) {
            const uint32_t c = lowestLane(kept);
            kept &= kept - 1;
            // Empty lanes are never kept (their bounds fail every test);
            // the check only guards the tree against a fault.
            if (n.first[c] == OBSTACLE_EMPTY_LANE)
                continue;
            if (n.count[c] != 0) {
                if (leaves.met(n.first[c], n.count[c]))
                    return true;
                continue;
            }
            if (next != OBSTACLE_EMPTY_LANE)
                stack[depth++] = next;
            next = n.first[c];
        }
        if (next == OBSTACLE_EMPTY_LANE) {
            if (depth == 0)
                return false;
            next = stack[--depth];
        }
        node = next;
    }
}

#if defined(OBSTACLE_INDEX_AVX)
__attribute__((target("avx"))) unsigned quadAvxForTests(const SegmentRay &ray, const double *base)
{
    AvxRay avx;
    makeAvxRay(avx, ray);
    LaneOffsets at;
    makeOffsets(at, ray, 4);
    return quadTestAvx(avx, at, base);
}

__attribute__((target("avx"))) bool searchTreeAvx(const Query &query)
{
    QuadLeaves leaves;
    leaves.query = &query;
    makeAvxRay(leaves.ray, query.ray);
    return searchTree(query, leaves);
}
#endif

// ---- the flat screen (obstacle_index.h gives why it answers exactly) ----

// Margins of the flat screen's limits: relative to the coordinates, and
// absolute for coordinates at or near zero.
const double kScreenScale = 0x1p-20;
const double kScreenFloor = 0x1p-1000;

// The limits, each kept only where the division-free rejection rejects
// it, computed as pairTestSse2 and quadTestAvx compute that rejection for
// a lane: the difference bound - p, its sign turned over for a negative d
// (here a product with -1, exact as the sign bit of SSE2's xor), and then
// for a near bound a comparison with fl(|d| (1 + 2^-50)), for a far one
// the scaling by 2^1000 and a comparison with -|d|.  hi stands for a
// smallest bound, the near one when d > 0; lo for a largest one, the near
// one when d < 0.  Both tests are formed and one is chosen, with no branch
// on the direction.
struct ScreenLimits {
    double lo[3];
    double hi[3];
};

inline void makeScreenLimits(ScreenLimits &s, const SegmentRay &ray, const double *q)
{
#if defined(__SSE2__)
    // Lane 0 the hi limit, lane 1 the lo one, both tests at once.
    const __m128d scale = _mm_set1_pd(kFarScale);
    const __m128d dropped = _mm_set_pd(-HUGE_VAL, HUGE_VAL);
    const __m128d hiLane = _mm_castsi128_pd(_mm_set_epi32(0, 0, -1, -1));
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        const double p = ray.p[axis];
        const double d = ray.d[axis];
        const double margin = (fabs(p) + fabs(q[axis])) * kScreenScale + kScreenFloor;
        const __m128d limits =
            _mm_set_pd(smaller(p, q[axis]) - margin, larger(p, q[axis]) + margin);
        const bool forward = ray.nearSide[axis] == 0;
        const __m128d offsets =
            _mm_mul_pd(_mm_sub_pd(limits, _mm_set1_pd(p)), _mm_set1_pd(forward ? 1.0 : -1.0));
        const __m128d nearRejected =
            _mm_cmpgt_pd(offsets, _mm_set1_pd(fabs(d) * (1.0 + kNearMargin)));
        const __m128d farRejected =
            _mm_cmple_pd(_mm_mul_pd(offsets, scale), _mm_set1_pd(-fabs(d)));
        // hi is the near bound when d > 0, lo when d < 0.
        const __m128d asNear = forward ? hiLane : _mm_xor_pd(hiLane, _mm_castsi128_pd(
                                                                         _mm_set1_epi32(-1)));
        const __m128d rejected =
            _mm_or_pd(_mm_and_pd(asNear, nearRejected), _mm_andnot_pd(asNear, farRejected));
        const __m128d kept =
            _mm_or_pd(_mm_and_pd(rejected, limits), _mm_andnot_pd(rejected, dropped));
        _mm_storel_pd(&s.hi[axis], kept);
        _mm_storeh_pd(&s.lo[axis], kept);
    }
#else
    for (int axis = 0; axis < 3; ++axis) {
        const double p = ray.p[axis];
        const double d = ray.d[axis];
        const double margin = (fabs(p) + fabs(q[axis])) * kScreenScale + kScreenFloor;
        const double lo = smaller(p, q[axis]) - margin;
        const double hi = larger(p, q[axis]) + margin;
        const bool forward = ray.nearSide[axis] == 0;
        const double turn = forward ? 1.0 : -1.0;
        const double hiOffset = (hi - p) * turn;
        const double loOffset = (lo - p) * turn;
        const double nearLimit = fabs(d) * (1.0 + kNearMargin);
        const double farLimit = -fabs(d);
        const bool hiNear = hiOffset > nearLimit, hiFar = hiOffset * kFarScale <= farLimit;
        const bool loNear = loOffset > nearLimit, loFar = loOffset * kFarScale <= farLimit;
        const bool hiRejected = forward ? hiNear : hiFar;
        const bool loRejected = forward ? loFar : loNear;
        s.hi[axis] = hiRejected ? hi : HUGE_VAL;
        s.lo[axis] = loRejected ? lo : -HUGE_VAL;
    }
#endif
}

// The screen's mask has a bit per box.
static_assert(OBSTACLE_FLAT_SCREEN_BOXES <= 64, "the flat screen's mask holds 64 boxes");

// Bit i: box i (tree order) is left by the screen.  Bits of the pad lanes
// are cleared.
inline uint64_t leftMask(uint64_t mask, uint32_t count)
{
    return count >= 64 ? mask : mask & ((static_cast<uint64_t>(1) << count) - 1);
}

inline uint32_t lowestBox(uint64_t mask)
{
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_ctzll(mask));
#else
    uint32_t c = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++c;
    }
    return c;
#endif
}

#if defined(__SSE2__)
// Two boxes per comparison; then the SSE2 pair test on the boxes left,
// from each one left on (its pair's second lane is the next box or a copy
// of the last: a real box either way).
bool flatBlockedSse2(const ObstacleIndex &index, const SegmentRay &segment, const ScreenLimits &s)
{
    __m128d lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = _mm_set1_pd(s.lo[axis]);
        hi[axis] = _mm_set1_pd(s.hi[axis]);
    }
    uint64_t left = 0;
    for (uint32_t i = 0; i < index.boxCount; i += 2) {
        __m128d keep = _mm_and_pd(_mm_cmple_pd(_mm_loadu_pd(index.lower[0] + i), hi[0]),
                                  _mm_cmpge_pd(_mm_loadu_pd(index.upper[0] + i), lo[0]));
#pragma GCC unroll 2
        for (int axis = 1; axis < 3; ++axis) {
            keep = _mm_and_pd(keep, _mm_cmple_pd(_mm_loadu_pd(index.lower[axis] + i), hi[axis]));
            keep = _mm_and_pd(keep, _mm_cmpge_pd(_mm_loadu_pd(index.upper[axis] + i), lo[axis]));
        }
        left |= static_cast<uint64_t>(_mm_movemask_pd(keep)) << i;
    }
    left = leftMask(left, index.boxCount);
    if (left == 0)
        return false;
    SseRay ray;
    makeSseRay(ray, segment);
    LaneOffsets boxLanes;
    makeOffsets(boxLanes, segment, index.stride);
    do {
        const uint32_t i = lowestBox(left);
        if (pairTestSse2(ray, boxLanes, index.lower[0] + i) != 0)
            return true;
        left &= ~(static_cast<uint64_t>(3) << i);
    } while (left != 0);
    return false;
}
#endif

#if defined(OBSTACLE_INDEX_AVX)
// makeScreenLimits with the three axes in the lanes of one AVX register
// (lane 3 repeats axis 2): the same operations on each lane, so the same
// limits.  The minimum and maximum are those of `smaller` and `larger`:
// min(q, p) is q < p ? q : p.
__attribute__((target("avx"))) inline void makeScreenLimitsAvx(ScreenLimits &s,
                                                               const SegmentRay &ray,
                                                               const double *q)
{
    const __m256d p = _mm256_set_pd(ray.p[2], ray.p[2], ray.p[1], ray.p[0]);
    const __m256d qq = _mm256_set_pd(q[2], q[2], q[1], q[0]);
    const __m256d d = _mm256_set_pd(ray.d[2], ray.d[2], ray.d[1], ray.d[0]);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d absD = _mm256_andnot_pd(signBit, d);
    const __m256d margin = _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_andnot_pd(signBit, p), _mm256_andnot_pd(signBit, qq)),
                      _mm256_set1_pd(kScreenScale)),
        _mm256_set1_pd(kScreenFloor));
    const __m256d lo = _mm256_sub_pd(_mm256_min_pd(qq, p), margin);
    const __m256d hi = _mm256_add_pd(_mm256_max_pd(qq, p), margin);
    // d > 0 exactly where nearSide is 0 (the stand-in is positive).
    const __m256d forward = _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GT_OQ);
    const __m256d turn = _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_set1_pd(1.0), forward);
    const __m256d hiOffset = _mm256_mul_pd(_mm256_sub_pd(hi, p), turn);
    const __m256d loOffset = _mm256_mul_pd(_mm256_sub_pd(lo, p), turn);
    const __m256d nearLimit = _mm256_mul_pd(absD, _mm256_set1_pd(1.0 + kNearMargin));
    const __m256d farLimit = _mm256_xor_pd(absD, signBit);
    const __m256d scale = _mm256_set1_pd(kFarScale);
    const __m256d hiNear = _mm256_cmp_pd(hiOffset, nearLimit, _CMP_GT_OQ);
    const __m256d hiFar = _mm256_cmp_pd(_mm256_mul_pd(hiOffset, scale), farLimit, _CMP_LE_OQ);
    const __m256d loNear = _mm256_cmp_pd(loOffset, nearLimit, _CMP_GT_OQ);
    const __m256d loFar = _mm256_cmp_pd(_mm256_mul_pd(loOffset, scale), farLimit, _CMP_LE_OQ);
    const __m256d hiRejected = _mm256_blendv_pd(hiFar, hiNear, forward);
    const __m256d loRejected = _mm256_blendv_pd(loNear, loFar, forward);
    double his[4], los[4];
    _mm256_storeu_pd(his, _mm256_blendv_pd(_mm256_set1_pd(HUGE_VAL), hi, hiRejected));
    _mm256_storeu_pd(los, _mm256_blendv_pd(_mm256_set1_pd(-HUGE_VAL), lo, loRejected));
    for (int axis = 0; axis < 3; ++axis) {
        s.hi[axis] = his[axis];
        s.lo[axis] = los[axis];
    }
}

// Four boxes per comparison, then the four-lane test from each box left.
__attribute__((target("avx"))) bool flatBlockedAvx(const ObstacleIndex &index,
                                                   const SegmentRay &segment, const double *q)
{
    ScreenLimits s;
    makeScreenLimitsAvx(s, segment, q);
    __m256d lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = _mm256_set1_pd(s.lo[axis]);
        hi[axis] = _mm256_set1_pd(s.hi[axis]);
    }
    uint64_t left = 0;
    for (uint32_t i = 0; i < index.boxCount; i += 4) {
        __m256d keep =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(index.lower[0] + i), hi[0], _CMP_LE_OQ),
                          _mm256_cmp_pd(_mm256_loadu_pd(index.upper[0] + i), lo[0], _CMP_GE_OQ));
#pragma GCC unroll 2
        for (int axis = 1; axis < 3; ++axis) {
            keep = _mm256_and_pd(
                keep, _mm256_cmp_pd(_mm256_loadu_pd(index.lower[axis] + i), hi[axis], _CMP_LE_OQ));
            keep = _mm256_and_pd(
                keep, _mm256_cmp_pd(_mm256_loadu_pd(index.upper[axis] + i), lo[axis], _CMP_GE_OQ));
        }
        left |= static_cast<uint64_t>(_mm256_movemask_pd(keep)) << i;
    }
    left = leftMask(left, index.boxCount);
    if (left == 0)
        return false;
    AvxRay ray;
    makeAvxRay(ray, segment);
    LaneOffsets boxLanes;
    makeOffsets(boxLanes, segment, index.stride);
    do {
        const uint32_t i = lowestBox(left);
        if (quadTestAvx(ray, boxLanes, index.lower[0] + i) != 0)
            return true;
        left &= ~(static_cast<uint64_t>(15) << i);
    } while (left != 0);
    return false;
}
#endif

#if defined(__SSE2__)
// The flat screen of a segment the tree takes, in the form this processor
// runs.
inline bool flatBlocked(const ObstacleIndex &index, const SegmentRay &ray, const double *q)
{
#if defined(OBSTACLE_INDEX_AVX)
    if (index.useAvx)
        return flatBlockedAvx(index, ray, q);
#endif
    ScreenLimits limits;
    makeScreenLimits(limits, ray, q);
    return flatBlockedSse2(index, ray, limits);
}
#endif

// The pair tests on bounds given as two lanes per axis and side, for the
// tests of the two forms.
inline void pairLayout(double *base, const double *const lower[3], const double *const upper[3])
{
    for (int axis = 0; axis < 3; ++axis)
        for (int lane = 0; lane < 2; ++lane) {
            base[axis * 2 + lane] = lower[axis][lane];
            base[(3 + axis) * 2 + lane] = upper[axis][lane];
        }
}

} // namespace

unsigned slabTestPairPortable(const double *p, const double *d, const double *const lower[3],
                              const double *const upper[3])
{
    SegmentRay ray;
    makeRay(ray, p, d);
    double base[12];
    pairLayout(base, lower, upper);
    return pairTestPortable(ray, base, 2);
}

unsigned slabTestPairSse2(const double *p, const double *d, const double *const lower[3],
                          const double *const upper[3])
{
    SegmentRay ray;
    makeRay(ray, p, d);
    double base[12];
    pairLayout(base, lower, upper);
#if defined(__SSE2__)
    SseRay sse;
    makeSseRay(sse, ray);
    LaneOffsets at;
    makeOffsets(at, ray, 2);
    return pairTestSse2(sse, at, base);
#else
    return pairTestPortable(ray, base, 2);
#endif
}

unsigned slabTestPairAvx(const double *p, const double *d, const double *const lower[3],
                         const double *const upper[3])
{
    SegmentRay ray;
    makeRay(ray, p, d);
#if defined(OBSTACLE_INDEX_AVX)
    if (cpuHasAvx()) {
        // Lanes 2 and 3 repeat lanes 0 and 1.
        double base[24];
        for (int axis = 0; axis < 3; ++axis)
            for (int lane = 0; lane < 4; ++lane) {
                base[axis * 4 + lane] = lower[axis][lane & 1];
                base[(3 + axis) * 4 + lane] = upper[axis][lane & 1];
            }
        return quadAvxForTests(ray, base) & 3u;
    }
#endif
    double base[12];
    pairLayout(base, lower, upper);
    return pairTestPortable(ray, base, 2);
}

void flatScreenLimits(const double *p, const double *q, double *lo, double *hi, bool avx)
{
    double d[3];
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = q[axis] - p[axis];
        if (d[axis] == 0.0)
            d[axis] = kZeroDirection;
    }
    SegmentRay ray;
    makeRay(ray, p, d);
    ScreenLimits s;
#if defined(OBSTACLE_INDEX_AVX)
    if (avx && cpuHasAvx())
        makeScreenLimitsAvx(s, ray, q);
    else
        makeScreenLimits(s, ray, q);
#else
    (void)avx;
    makeScreenLimits(s, ray, q);
#endif
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = s.lo[axis];
        hi[axis] = s.hi[axis];
    }
}

bool obstacleIndexHasAvx() { return cpuHasAvx(); }

bool obstacleIndexHasSse2()
{
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

bool isSegmentBlocked(ObstacleIndex &index, const double *p, const double *q)
{
    if (index.all.count == 0)
        return false;
    double d[3];
#if defined(__SSE2__)
    // The common case of the flat screen, with the least setup: finite
    // boxes only, all of moderate bounds, and a segment of moderate
    // coordinates (the conditions below, as they are there).
    if (index.flat && index.moderate && index.otherCount == 0) {
        bool moderate = true;
#pragma GCC unroll 3
        for (int axis = 0; axis < 3; ++axis) {
            d[axis] = q[axis] - p[axis];
            if (d[axis] == 0.0)
                d[axis] = kZeroDirection;
            moderate = moderate && fabs(p[axis]) <= kModerate && fabs(q[axis]) <= kModerate;
        }
        if (moderate) {
            SegmentRay ray;
            makeRay(ray, p, d);
            return flatBlocked(index, ray, q);
        }
    }
#endif
    bool treeTakes = index.boxCount != 0;
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = q[axis] - p[axis];
        if (d[axis] == 0.0)
            d[axis] = kZeroDirection;
        // Finite p and q, q - p below 2^1023 in magnitude (from there up the
        // kernel takes the axis on halved differences), and every finite
        // bound minus p finite: then no quotient is NaN, and every one is
        // the kernel's (see obstacle_index.h).  With every bound at most
        // 2^1021 in magnitude, p and q of at most 2^1021 are enough: every
        // difference is then at most 2^1022.  The comparisons are false
        // for NaN, which then also sends the segment to the full scan.
        if (index.moderate) {
            treeTakes = treeTakes && fabs(p[axis]) <= kModerate && fabs(q[axis]) <= kModerate;
            continue;
        }
        const double reach = kLargestDouble;
        treeTakes = treeTakes && fabs(p[axis]) <= reach && fabs(q[axis]) <= reach &&
                    fabs(d[axis]) < kHugeDirection &&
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

    Query query;
    query.index = &index;
    makeRay(query.ray, p, d);
    makeOffsets(query.boxLanes, query.ray, index.stride);
#if defined(__SSE2__)
    if (index.flat)
        return flatBlocked(index, query.ray, q);
#endif
    makeOffsets(query.nodeLanes, query.ray, OBSTACLE_NODE_LANES);
#if defined(OBSTACLE_INDEX_AVX)
    if (index.useAvx)
        return searchTreeAvx(query);
#endif
#if defined(__SSE2__)
    makeSseRay(query.sse, query.ray);
#endif
    PairLeaves leaves;
    leaves.query = &query;
    return searchTree(query, leaves);
}

namespace {

#if defined(__SSE2__)
// ---- a batch of segments through the flat screen (obstacle_index.h) ----

static_assert(OBSTACLE_SCREEN_BATCH % 4 == 0 && OBSTACLE_SCREEN_BATCH <= 64,
              "a batch fills whole AVX registers and one 64-bit mask");
static_assert(OBSTACLE_FLAT_SCREEN_BOXES <= 255, "a pair holds its box in 8 bits");

// Room for every (segment, box) pair of a batch, and for the four codes
// written at once past the last one; the same for the (segment, cluster)
// pairs of one cluster, a cluster being four boxes in tree order (the last
// one perhaps fewer).
const uint32_t kPairRoom = OBSTACLE_SCREEN_BATCH * OBSTACLE_FLAT_SCREEN_BOXES + 4;
const uint32_t kClusters = (OBSTACLE_FLAT_SCREEN_BOXES + 3) / 4;
const uint32_t kClusterPairRoom = OBSTACLE_SCREEN_BATCH + 4;

// The work of one batch.  A segment's record holds p (x, y, z, 0) and then
// d (x, y, z, 0), the d that isSegmentBlocked computes.  A pair is
// box << 8 | segment, or cluster << 8 | segment.
struct Batch {
    double lo[3][OBSTACLE_SCREEN_BATCH];  // the batch's limits,
    double hi[3][OBSTACLE_SCREEN_BATCH];  // a segment per lane
    double ray[OBSTACLE_SCREEN_BATCH][8];
    const double *const *segmentFrom;     // the caller's segments
    const double *const *segmentTo;
    uint32_t whole;                       // segments in whole registers
    const double *from[OBSTACLE_SCREEN_BATCH];  // from `whole` on: the last
    const double *to[OBSTACLE_SCREEN_BATCH];    // ones, then a point at 0
    double margin[OBSTACLE_SCREEN_BATCH];  // the band's margin, a segment per lane
    double boxBound[3];                   // B: no box bound is larger in magnitude
    double bandGrowth[2];                 // G_x, G_y of the margin
    double bandRange;                     // kBandRange, or -1 where the boxes are beyond it
    uint16_t clusterPairs[kClusterPairRoom];
    uint16_t pairs[kPairRoom];
    uint64_t flat;                        // bit k: segment k is screened here
    uint64_t hits;                        // bit k: a pair of segment k is met
};

const double kOrigin[3] = {0.0, 0.0, 0.0};

// The lanes set in a mask of four, as four 16-bit codes from the lowest
// (the rest 0).
const uint64_t kLaneCodes[16] = {
    0x0000000000000000ull, 0x0000000000000000ull, 0x0000000000000001ull, 0x0000000000010000ull,
    0x0000000000000002ull, 0x0000000000020000ull, 0x0000000000020001ull, 0x0000000200010000ull,
    0x0000000000000003ull, 0x0000000000030000ull, 0x0000000000030001ull, 0x0000000300010000ull,
    0x0000000000030002ull, 0x0000000300020000ull, 0x0000000300020001ull, 0x0003000200010000ull,
};
// The number of lanes set in a mask of four, in nibble `mask` of this
// constant: a shift rather than a load, as the count of pairs so far
// waits on it from mask to mask.
const uint64_t kLaneCounts = 0x4332322132212110ull;

OBSTACLE_ALWAYS_INLINE inline uint32_t laneCount(unsigned bits)
{
    return static_cast<uint32_t>(kLaneCounts >> (4 * bits)) & 15u;
}

// Writes the codes of the lanes set in bits after the count pairs so far
// (with no branch on the lanes); returns the new count.  These and the
// band's tests are forced inline: the 32-bit build called them out of line
// from the batch's innermost loops.
OBSTACLE_ALWAYS_INLINE inline uint32_t emitPairs(uint16_t *pairs, uint32_t count, unsigned bits,
                                                 uint32_t box, uint32_t firstLane)
{
    const uint64_t base = static_cast<uint64_t>(box << 8 | firstLane) * 0x0001000100010001ull;
    const uint64_t codes = kLaneCodes[bits] + base;
    memcpy(pairs + count, &codes, sizeof codes);
    return count + laneCount(bits);
}

// The same for the boxes 4 cluster + l of a cluster's lanes l set in bits,
// for one segment.
OBSTACLE_ALWAYS_INLINE inline uint32_t emitBoxPairs(uint16_t *pairs, uint32_t count,
                                                    unsigned bits, uint32_t cluster,
                                                    uint32_t segment)
{
    const uint64_t base =
        static_cast<uint64_t>(4 * cluster << 8 | segment) * 0x0001000100010001ull;
    const uint64_t codes = (kLaneCodes[bits] << 8) + base;
    memcpy(pairs + count, &codes, sizeof codes);
    return count + laneCount(bits);
}

// The segments in whole registers of `width` lanes: the caller's arrays,
// and past the last whole register copies of the rest padded with a point
// at 0; returns the lanes in use.
uint32_t startBatch(Batch &b, const double *const *from, const double *const *to, uint32_t n,
                    uint32_t width)
{
    const uint32_t lanes = (n + width - 1) / width * width;
    b.segmentFrom = from;
    b.segmentTo = to;
    b.whole = n / width * width;
    for (uint32_t k = b.whole; k < lanes; ++k) {
        b.from[k] = k < n ? from[k] : kOrigin;
        b.to[k] = k < n ? to[k] : kOrigin;
    }
    b.flat = 0;
    b.hits = 0;
    return lanes;
}

// The ends of the segments from lane `first` on, up to a whole register.
inline const double *const *laneFrom(const Batch &b, uint32_t first)
{
    return (first < b.whole ? b.segmentFrom : b.from) + first;
}

inline const double *const *laneTo(const Batch &b, uint32_t first)
{
    return (first < b.whole ? b.segmentTo : b.to) + first;
}

// The band (obstacle_index.h): coordinates up to this magnitude keep every
// term of it finite; its margin's parts.
const double kBandRange = 0x1p500;
const double kBandScale = 0x1p-20;
const double kBandUnderflow = 0x1p-900;
const double kBandFloor = 0x1p-1000;

// What the limits and the band's margins take from the boxes: B per axis,
// G_x and G_y, and whether every box's x and y are within kBandRange
// (else no margin of the band is finite).
void startBounds(Batch &b, const ObstacleIndex &index)
{
    for (int axis = 0; axis < 3; ++axis)
        b.boxBound[axis] =
            larger(fabs(index.sceneLower[axis]), fabs(index.sceneUpper[axis]));
    b.bandGrowth[0] = b.boxBound[0] + kBandUnderflow;
    b.bandGrowth[1] = b.boxBound[1] + kBandUnderflow;
    b.bandRange =
        b.boxBound[0] <= kBandRange && b.boxBound[1] <= kBandRange ? kBandRange : -1.0;
}

// Four copies of the last pair after it, so that the tests may take the
// pairs four at a time: a pair tested twice answers twice alike.
inline void padPairs(uint16_t *pairs, uint32_t count)
{
    for (uint32_t j = 0; j < 4; ++j)
        pairs[count + j] = pairs[count - 1];
}

// Bit l: box 4 c + l is one of the boxes (the padded arrays hold copies of
// the last box after it).
inline unsigned clusterLanes(const ObstacleIndex &index, uint32_t c)
{
    return index.boxCount - 4 * c >= 4 ? 15u : (1u << (index.boxCount - 4 * c)) - 1;
}

// The answers: the batch's own for the segments it screened, the one of
// isSegmentBlocked for the others (NaN, infinite or immoderate ends).
void finishBatch(const Batch &b, ObstacleIndex &index, uint32_t n, uint8_t *blocked)
{
    for (uint32_t k = 0; k < n; ++k)
        blocked[k] = ((b.flat >> k) & 1u) != 0 ? static_cast<uint8_t>((b.hits >> k) & 1u)
                     : isSegmentBlocked(index, b.segmentFrom[k], b.segmentTo[k]) ? 1 : 0;
}

// The batch's limits (obstacle_index.h) of two segments at once, lane l
// the segment first + l; d as isSegmentBlocked forms it, with the
// stand-in for 0.  Lanes whose segment the batch does not take get
// hi = -infinity, which no finite bound is at or below: no box is left
// for them.  Also writes the segments' records and band margins.
void batchLimitsSse2(Batch &b, uint32_t first, uint32_t n)
{
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d moderateLimit = _mm_set1_pd(kModerate);
    const double *const *f = laneFrom(b, first);
    const double *const *t = laneTo(b, first);
    __m128d taken = _mm_cmplt_pd(_mm_set_pd(first + 1.0, first + 0.0), _mm_set1_pd(n));
    __m128d lo[3], hi[3], bandP[2], bandD[2];
    __m128d inBand = _mm_castsi128_pd(_mm_set1_epi32(-1));
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        const __m128d p = _mm_set_pd(f[1][axis], f[0][axis]);
        const __m128d q = _mm_set_pd(t[1][axis], t[0][axis]);
        __m128d d = _mm_sub_pd(q, p);
        const __m128d still = _mm_cmpeq_pd(d, zero);
        d = _mm_or_pd(_mm_and_pd(still, _mm_set1_pd(kZeroDirection)), _mm_andnot_pd(still, d));
        const __m128d absP = _mm_andnot_pd(signBit, p), absQ = _mm_andnot_pd(signBit, q);
        if (axis < 2) {
            const __m128d range = _mm_set1_pd(b.bandRange);
            inBand = _mm_and_pd(inBand, _mm_and_pd(_mm_cmple_pd(absP, range),
                                                   _mm_cmple_pd(absQ, range)));
            bandP[axis] = absP;
            bandD[axis] = _mm_andnot_pd(signBit, d);
        }
        taken = _mm_and_pd(taken, _mm_and_pd(_mm_cmple_pd(absP, moderateLimit),
                                             _mm_cmple_pd(absQ, moderateLimit)));
        const __m128d margin = _mm_add_pd(
            _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_set1_pd(b.boxBound[axis]), absP), absQ),
                       _mm_set1_pd(kScreenScale)),
            _mm_set1_pd(kScreenFloor));
        lo[axis] = _mm_sub_pd(_mm_min_pd(q, p), margin);
        hi[axis] = _mm_add_pd(_mm_max_pd(q, p), margin);
        // The records, p and d, lane by lane.
        double pl[2], dl[2];
        _mm_storeu_pd(pl, p);
        _mm_storeu_pd(dl, d);
        for (int l = 0; l < 2; ++l) {
            b.ray[first + l][axis] = pl[l];
            b.ray[first + l][4 + axis] = dl[l];
        }
    }
    for (int l = 0; l < 2; ++l)
        b.ray[first + l][3] = b.ray[first + l][7] = 0.0;
    // The band's margin (obstacle_index.h), +infinity outside its range.
    const __m128d margin = _mm_add_pd(
        _mm_mul_pd(
            _mm_add_pd(
                _mm_mul_pd(bandD[1], _mm_add_pd(_mm_add_pd(_mm_set1_pd(b.bandGrowth[0]), bandP[0]),
                                                bandD[0])),
                _mm_mul_pd(bandD[0], _mm_add_pd(_mm_add_pd(_mm_set1_pd(b.bandGrowth[1]), bandP[1]),
                                                bandD[1]))),
            _mm_set1_pd(kBandScale)),
        _mm_set1_pd(kBandFloor));
    _mm_storeu_pd(&b.margin[first], _mm_or_pd(_mm_and_pd(inBand, margin),
                                              _mm_andnot_pd(inBand, _mm_set1_pd(HUGE_VAL))));
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        _mm_storeu_pd(&b.hi[axis][first],
                      _mm_or_pd(_mm_and_pd(taken, hi[axis]),
                                _mm_andnot_pd(taken, _mm_set1_pd(-HUGE_VAL))));
        _mm_storeu_pd(&b.lo[axis][first], lo[axis]);
    }
    b.flat |= static_cast<uint64_t>(_mm_movemask_pd(taken)) << first;
}

// x, y and z of two records in the lanes of three registers.
inline void gatherSse2(const double *r0, const double *r1, __m128d v[3])
{
    const __m128d a = _mm_loadu_pd(r0), c = _mm_loadu_pd(r1);
    v[0] = _mm_unpacklo_pd(a, c);
    v[1] = _mm_unpackhi_pd(a, c);
    v[2] = _mm_unpacklo_pd(_mm_loadu_pd(r0 + 2), _mm_loadu_pd(r1 + 2));
}

// pairTestSse2 with each lane its own segment and box: lane by lane the
// same expressions (the sign, the limits of the rejection and the choice
// of the near bound as makeSseRay and makeOffsets make them from d, where
// nearSide is 1 exactly where d > 0 fails).
inline unsigned batchPairTestSse2(const ObstacleIndex &index, const Batch &b, uint32_t c0,
                                  uint32_t c1)
{
    const double *s0 = b.ray[c0 & 0xffu], *s1 = b.ray[c1 & 0xffu];
    const uint32_t b0 = c0 >> 8, b1 = c1 >> 8;
    __m128d p[3], d[3], lower[3], upper[3];
    gatherSse2(s0, s1, p);
    gatherSse2(s0 + 4, s1 + 4, d);
    for (int axis = 0; axis < 3; ++axis) {
        lower[axis] = _mm_set_pd(index.lower[axis][b1], index.lower[axis][b0]);
        upper[axis] = _mm_set_pd(index.upper[axis][b1], index.upper[axis][b0]);
    }
    const __m128d zero = _mm_setzero_pd();
    const __m128d signBit = _mm_set1_pd(-0.0);
    __m128d nearOffset[3], farOffset[3];
    __m128d rejected = zero;
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        const __m128d forward = _mm_cmpgt_pd(d[axis], zero);
        const __m128d sign = _mm_andnot_pd(forward, signBit);
        const __m128d absD = _mm_andnot_pd(signBit, d[axis]);
        const __m128d nearLimit = _mm_mul_pd(absD, _mm_set1_pd(1.0 + kNearMargin));
        const __m128d farLimit = _mm_xor_pd(absD, signBit);
        const __m128d nearBound =
            _mm_or_pd(_mm_and_pd(forward, lower[axis]), _mm_andnot_pd(forward, upper[axis]));
        const __m128d farBound =
            _mm_or_pd(_mm_and_pd(forward, upper[axis]), _mm_andnot_pd(forward, lower[axis]));
        nearOffset[axis] = _mm_sub_pd(nearBound, p[axis]);
        farOffset[axis] = _mm_sub_pd(farBound, p[axis]);
        const __m128d nearTurned = _mm_xor_pd(nearOffset[axis], sign);
        const __m128d farScaled =
            _mm_mul_pd(_mm_xor_pd(farOffset[axis], sign), _mm_set1_pd(kFarScale));
        rejected = _mm_or_pd(rejected, _mm_or_pd(_mm_cmpgt_pd(nearTurned, nearLimit),
                                                 _mm_cmple_pd(farScaled, farLimit)));
    }
    __m128d maxEntry = _mm_set1_pd(-kLargestDouble);
    __m128d minExit = _mm_set1_pd(kLargestDouble);
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        maxEntry = _mm_max_pd(maxEntry, _mm_div_pd(nearOffset[axis], d[axis]));
        minExit = _mm_min_pd(minExit, _mm_div_pd(farOffset[axis], d[axis]));
    }
    __m128d met = _mm_and_pd(_mm_cmple_pd(maxEntry, minExit),
                             _mm_cmple_pd(maxEntry, _mm_set1_pd(1.0)));
    met = _mm_and_pd(met, _mm_cmpge_pd(minExit, zero));
    met = _mm_andnot_pd(rejected, met);
    return static_cast<unsigned>(_mm_movemask_pd(met));
}

// Lane l: box i + l is not beside segment s's line by more than its
// margin (obstacle_index.h, the band).
OBSTACLE_ALWAYS_INLINE inline __m128d bandKeepsSse2(const ObstacleIndex &index, const Batch &b,
                                                    uint32_t s, uint32_t i)
{
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d halfOf = _mm_set1_pd(0.5);
    const __m128d lowerX = _mm_loadu_pd(index.lower[0] + i);
    const __m128d upperX = _mm_loadu_pd(index.upper[0] + i);
    const __m128d lowerY = _mm_loadu_pd(index.lower[1] + i);
    const __m128d upperY = _mm_loadu_pd(index.upper[1] + i);
    const __m128d centreX = _mm_mul_pd(_mm_add_pd(lowerX, upperX), halfOf);
    const __m128d centreY = _mm_mul_pd(_mm_add_pd(lowerY, upperY), halfOf);
    const __m128d halfX = _mm_mul_pd(_mm_sub_pd(upperX, lowerX), halfOf);
    const __m128d halfY = _mm_mul_pd(_mm_sub_pd(upperY, lowerY), halfOf);
    const double *r = b.ray[s];
    const __m128d px = _mm_set1_pd(r[0]), py = _mm_set1_pd(r[1]);
    const __m128d dx = _mm_set1_pd(r[4]), dy = _mm_set1_pd(r[5]);
    const __m128d cross = _mm_sub_pd(_mm_mul_pd(dy, _mm_sub_pd(centreX, px)),
                                     _mm_mul_pd(dx, _mm_sub_pd(centreY, py)));
    const __m128d reach =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_andnot_pd(signBit, dy), halfX),
                              _mm_mul_pd(_mm_andnot_pd(signBit, dx), halfY)),
                   _mm_set1_pd(b.margin[s]));
    return _mm_cmpngt_pd(_mm_andnot_pd(signBit, cross), reach);
}

// The batch with two segments per instruction: the limits, the boxes left
// (clusters by their bounds, then their boxes on z and by the band; see
// clusterBoxPairsAvx for why not on x and y), the pair tests two pairs at
// a time.
void screenBatchSse2(ObstacleIndex &index, const double *const *from, const double *const *to,
                     uint32_t n, uint8_t *blocked)
{
    Batch b;
    const uint32_t lanes = startBatch(b, from, to, n, 4);
    startBounds(b, index);
    for (uint32_t first = 0; first < lanes; first += 2)
        batchLimitsSse2(b, first, n);
    // Cluster by cluster: the cluster's bounds against two segments' limits
    // per comparison, then its four boxes (or copies of the last box: the
    // padded arrays hold them at 4 c to 4 c + 3), two per comparison,
    // against each segment left.
    uint32_t count = 0;
    const uint32_t clusters = (index.boxCount + 3) / 4;
    for (uint32_t c = 0; c < clusters; ++c) {
        // The cluster's bounds, in both lanes: the copies of the last box
        // in the padded arrays change no minimum and no maximum.
        __m128d lower[3], upper[3];
        for (int axis = 0; axis < 3; ++axis) {
            const double *l = index.lower[axis] + 4 * c, *u = index.upper[axis] + 4 * c;
            lower[axis] = _mm_min_pd(_mm_loadu_pd(l), _mm_loadu_pd(l + 2));
            lower[axis] = _mm_min_pd(lower[axis], _mm_shuffle_pd(lower[axis], lower[axis], 1));
            upper[axis] = _mm_max_pd(_mm_loadu_pd(u), _mm_loadu_pd(u + 2));
            upper[axis] = _mm_max_pd(upper[axis], _mm_shuffle_pd(upper[axis], upper[axis], 1));
        }
        uint32_t found = 0;
        for (uint32_t first = 0; first < lanes; first += 4) {
            unsigned bits = 0;
            for (uint32_t half = 0; half < 2; ++half) {
                const uint32_t k = first + 2 * half;
                __m128d keep = _mm_and_pd(_mm_cmple_pd(lower[0], _mm_loadu_pd(&b.hi[0][k])),
                                          _mm_cmpge_pd(upper[0], _mm_loadu_pd(&b.lo[0][k])));
#pragma GCC unroll 2
                for (int axis = 1; axis < 3; ++axis) {
                    keep = _mm_and_pd(keep,
                                      _mm_cmple_pd(lower[axis], _mm_loadu_pd(&b.hi[axis][k])));
                    keep = _mm_and_pd(keep,
                                      _mm_cmpge_pd(upper[axis], _mm_loadu_pd(&b.lo[axis][k])));
                }
                bits |= static_cast<unsigned>(_mm_movemask_pd(keep)) << (2 * half);
            }
            found = emitPairs(b.clusterPairs, found, bits, c, first);
        }
        for (uint32_t j = 0; j < found; ++j) {
            const uint32_t s = b.clusterPairs[j] & 0xffu;
            unsigned bits = 0;
            for (uint32_t half = 0; half < 2; ++half) {
                const uint32_t i = 4 * c + 2 * half;
                __m128d keep = _mm_and_pd(
                    _mm_cmple_pd(_mm_loadu_pd(index.lower[2] + i), _mm_set1_pd(b.hi[2][s])),
                    _mm_cmpge_pd(_mm_loadu_pd(index.upper[2] + i), _mm_set1_pd(b.lo[2][s])));
                keep = _mm_and_pd(keep, bandKeepsSse2(index, b, s, i));
                bits |= static_cast<unsigned>(_mm_movemask_pd(keep)) << (2 * half);
            }
            count = emitBoxPairs(b.pairs, count, bits & clusterLanes(index, c), c, s);
        }
    }
    if (count != 0) {
        padPairs(b.pairs, count);
        for (uint32_t j = 0; j < count; j += 2) {
            const uint32_t c0 = b.pairs[j], c1 = b.pairs[j + 1];
            const unsigned met = batchPairTestSse2(index, b, c0, c1);
            b.hits |= static_cast<uint64_t>(met & 1u) << (c0 & 0xffu);
            b.hits |= static_cast<uint64_t>(met >> 1) << (c1 & 0xffu);
        }
    }
    finishBatch(b, index, n, blocked);
}
#endif

#if defined(OBSTACLE_INDEX_AVX)
// mask ? a : b lane by lane, for masks of all ones or all zeros.  (Not
// blendv: compilers may turn that into a select on 64-bit integers, which
// needs more than AVX and comes out one lane at a time.)
__attribute__((target("avx"))) inline __m256d selectAvx(__m256d mask, __m256d a, __m256d b)
{
    return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// batchLimitsSse2 with four segments per instruction: the same operations
// on each lane.
__attribute__((target("avx"))) void batchLimitsAvx(Batch &b, uint32_t first, uint32_t n)
{
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d moderateLimit = _mm256_set1_pd(kModerate);
    const double *const *f = laneFrom(b, first);
    const double *const *t = laneTo(b, first);
    __m256d taken = _mm256_cmp_pd(
        _mm256_set_pd(first + 3.0, first + 2.0, first + 1.0, first + 0.0), _mm256_set1_pd(n),
        _CMP_LT_OQ);
    __m256d lo[3], hi[3], pp[3], dd[3], bandP[2];
    __m256d inBand = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        const __m256d p = _mm256_set_pd(f[3][axis], f[2][axis], f[1][axis], f[0][axis]);
        const __m256d q = _mm256_set_pd(t[3][axis], t[2][axis], t[1][axis], t[0][axis]);
        __m256d d = _mm256_sub_pd(q, p);
        d = selectAvx(_mm256_cmp_pd(d, zero, _CMP_EQ_OQ), _mm256_set1_pd(kZeroDirection), d);
        pp[axis] = p;
        dd[axis] = d;
        const __m256d absP = _mm256_andnot_pd(signBit, p), absQ = _mm256_andnot_pd(signBit, q);
        if (axis < 2) {
            const __m256d range = _mm256_set1_pd(b.bandRange);
            inBand = _mm256_and_pd(inBand,
                                   _mm256_and_pd(_mm256_cmp_pd(absP, range, _CMP_LE_OQ),
                                                 _mm256_cmp_pd(absQ, range, _CMP_LE_OQ)));
            bandP[axis] = absP;
        }
        taken = _mm256_and_pd(taken,
                              _mm256_and_pd(_mm256_cmp_pd(absP, moderateLimit, _CMP_LE_OQ),
                                            _mm256_cmp_pd(absQ, moderateLimit, _CMP_LE_OQ)));
        const __m256d margin = _mm256_add_pd(
            _mm256_mul_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(b.boxBound[axis]), absP), absQ),
                _mm256_set1_pd(kScreenScale)),
            _mm256_set1_pd(kScreenFloor));
        lo[axis] = _mm256_sub_pd(_mm256_min_pd(q, p), margin);
        hi[axis] = _mm256_add_pd(_mm256_max_pd(q, p), margin);
    }
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        _mm256_storeu_pd(&b.hi[axis][first],
                         selectAvx(taken, hi[axis], _mm256_set1_pd(-HUGE_VAL)));
        _mm256_storeu_pd(&b.lo[axis][first], lo[axis]);
    }
    b.flat |= static_cast<uint64_t>(_mm256_movemask_pd(taken)) << first;
    // The band's margin (obstacle_index.h), +infinity outside its range.
    const __m256d absDx = _mm256_andnot_pd(signBit, dd[0]);
    const __m256d absDy = _mm256_andnot_pd(signBit, dd[1]);
    const __m256d margin = _mm256_add_pd(
        _mm256_mul_pd(
            _mm256_add_pd(
                _mm256_mul_pd(absDy, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(b.bandGrowth[0]),
                                                                 bandP[0]),
                                                   absDx)),
                _mm256_mul_pd(absDx, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(b.bandGrowth[1]),
                                                                 bandP[1]),
                                                   absDy))),
            _mm256_set1_pd(kBandScale)),
        _mm256_set1_pd(kBandFloor));
    _mm256_storeu_pd(&b.margin[first], selectAvx(inBand, margin, _mm256_set1_pd(HUGE_VAL)));
    // The records: (x, y, z, 0) of four segments from the x, y, z of each.
    const __m256d *rows[2] = {pp, dd};
    for (int r = 0; r < 2; ++r) {
        const __m256d *v = rows[r];
        const __m256d xy02 = _mm256_unpacklo_pd(v[0], v[1]);  // x0 y0 x2 y2
        const __m256d xy13 = _mm256_unpackhi_pd(v[0], v[1]);
        const __m256d z02 = _mm256_unpacklo_pd(v[2], zero);   // z0 0 z2 0
        const __m256d z13 = _mm256_unpackhi_pd(v[2], zero);
        _mm256_storeu_pd(b.ray[first] + 4 * r, _mm256_permute2f128_pd(xy02, z02, 0x20));
        _mm256_storeu_pd(b.ray[first + 1] + 4 * r, _mm256_permute2f128_pd(xy13, z13, 0x20));
        _mm256_storeu_pd(b.ray[first + 2] + 4 * r, _mm256_permute2f128_pd(xy02, z02, 0x31));
        _mm256_storeu_pd(b.ray[first + 3] + 4 * r, _mm256_permute2f128_pd(xy13, z13, 0x31));
    }
}

// Lane l: box l of four, with its footprint's centre and half widths in
// lane l, is not beside segment s's line by more than its margin
// (obstacle_index.h, the band).
__attribute__((target("avx"))) OBSTACLE_ALWAYS_INLINE inline __m256d
bandKeepsAvx(const Batch &b, uint32_t s, __m256d centreX, __m256d centreY, __m256d halfX,
             __m256d halfY)
{
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const double *r = b.ray[s];
    const __m256d px = _mm256_broadcast_sd(r), py = _mm256_broadcast_sd(r + 1);
    const __m256d dx = _mm256_broadcast_sd(r + 4), dy = _mm256_broadcast_sd(r + 5);
    const __m256d cross = _mm256_sub_pd(_mm256_mul_pd(dy, _mm256_sub_pd(centreX, px)),
                                        _mm256_mul_pd(dx, _mm256_sub_pd(centreY, py)));
    const __m256d reach =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_andnot_pd(signBit, dy), halfX),
                                    _mm256_mul_pd(_mm256_andnot_pd(signBit, dx), halfY)),
                      _mm256_broadcast_sd(&b.margin[s]));
    return _mm256_cmp_pd(_mm256_andnot_pd(signBit, cross), reach, _CMP_NGT_UQ);
}

// x, y and z of four records in the lanes of three registers.
__attribute__((target("avx"))) inline void gatherAvx(const double *r0, const double *r1,
                                                     const double *r2, const double *r3,
                                                     __m256d v[3])
{
    const __m256d a =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(r0)), _mm_loadu_pd(r2), 1);
    const __m256d c =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(r1)), _mm_loadu_pd(r3), 1);
    const __m256d e = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(r0 + 2)),
                                           _mm_loadu_pd(r2 + 2), 1);
    const __m256d g = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(r1 + 2)),
                                           _mm_loadu_pd(r3 + 2), 1);
    v[0] = _mm256_unpacklo_pd(a, c);
    v[1] = _mm256_unpackhi_pd(a, c);
    v[2] = _mm256_unpacklo_pd(e, g);
}

// quadTestAvx with each lane its own segment and box: lane by lane the
// same expressions (as batchPairTestSse2 has them).
__attribute__((target("avx"))) inline unsigned batchQuadTestAvx(const ObstacleIndex &index,
                                                                const Batch &b,
                                                                const uint16_t *codes)
{
    __m256d p[3], d[3], lower[3], upper[3];
    const double *s[4];
    uint32_t x[4];
    for (int l = 0; l < 4; ++l) {
        s[l] = b.ray[codes[l] & 0xffu];
        x[l] = codes[l] >> 8;
    }
    gatherAvx(s[0], s[1], s[2], s[3], p);
    gatherAvx(s[0] + 4, s[1] + 4, s[2] + 4, s[3] + 4, d);
    for (int axis = 0; axis < 3; ++axis) {
        const double *l = index.lower[axis], *u = index.upper[axis];
        lower[axis] = _mm256_set_pd(l[x[3]], l[x[2]], l[x[1]], l[x[0]]);
        upper[axis] = _mm256_set_pd(u[x[3]], u[x[2]], u[x[1]], u[x[0]]);
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d scale = _mm256_set1_pd(kFarScale);
    __m256d nearOffset[3], farOffset[3];
    __m256d rejected = zero;
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        const __m256d forward = _mm256_cmp_pd(d[axis], zero, _CMP_GT_OQ);
        const __m256d sign = _mm256_andnot_pd(forward, signBit);
        const __m256d absD = _mm256_andnot_pd(signBit, d[axis]);
        const __m256d nearLimit = _mm256_mul_pd(absD, _mm256_set1_pd(1.0 + kNearMargin));
        const __m256d farLimit = _mm256_xor_pd(absD, signBit);
        nearOffset[axis] =
            _mm256_sub_pd(selectAvx(forward, lower[axis], upper[axis]), p[axis]);
        farOffset[axis] =
            _mm256_sub_pd(selectAvx(forward, upper[axis], lower[axis]), p[axis]);
        const __m256d nearTurned = _mm256_xor_pd(nearOffset[axis], sign);
        const __m256d farScaled = _mm256_mul_pd(_mm256_xor_pd(farOffset[axis], sign), scale);
        rejected = _mm256_or_pd(rejected, _mm256_cmp_pd(nearTurned, nearLimit, _CMP_GT_OQ));
        rejected = _mm256_or_pd(rejected, _mm256_cmp_pd(farScaled, farLimit, _CMP_LE_OQ));
    }
    __m256d maxEntry = _mm256_set1_pd(-kLargestDouble);
    __m256d minExit = _mm256_set1_pd(kLargestDouble);
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; ++axis) {
        maxEntry = _mm256_max_pd(maxEntry, _mm256_div_pd(nearOffset[axis], d[axis]));
        minExit = _mm256_min_pd(minExit, _mm256_div_pd(farOffset[axis], d[axis]));
    }
    __m256d met = _mm256_and_pd(_mm256_cmp_pd(maxEntry, minExit, _CMP_LE_OQ),
                                _mm256_cmp_pd(maxEntry, _mm256_set1_pd(1.0), _CMP_LE_OQ));
    met = _mm256_and_pd(met, _mm256_cmp_pd(minExit, zero, _CMP_GE_OQ));
    met = _mm256_andnot_pd(rejected, met);
    return static_cast<unsigned>(_mm256_movemask_pd(met));
}

// The pairs of cluster c's four boxes (or copies of the last box: the
// padded arrays hold them at 4 c to 4 c + 3) with each of the `found`
// segments its cluster pairs list: the limits' comparisons on z and the
// band, a segment against four boxes per instruction; returns the new
// count.  (The SSE2 form does the same two boxes at a time.)  In x and y
// the band and the cluster's own comparisons leave few
// boxes that the limits would drop (those on the segment's line beyond its
// ends: 0.25 pairs a segment on scene 1 with them, 0.32 without), and
// the pair tests on those cost less than four more comparisons on every
// box.  The bounds are loaded here rather than kept from the cluster's
// test, which made the compiler move them through the stack half by half.
__attribute__((target("avx"))) inline uint32_t clusterBoxPairsAvx(const ObstacleIndex &index,
                                                                 Batch &b, uint32_t c,
                                                                 uint32_t found, uint32_t count)
{
    const __m256d lowerX = _mm256_loadu_pd(index.lower[0] + 4 * c);
    const __m256d lowerY = _mm256_loadu_pd(index.lower[1] + 4 * c);
    const __m256d lowerZ = _mm256_loadu_pd(index.lower[2] + 4 * c);
    const __m256d upperX = _mm256_loadu_pd(index.upper[0] + 4 * c);
    const __m256d upperY = _mm256_loadu_pd(index.upper[1] + 4 * c);
    const __m256d upperZ = _mm256_loadu_pd(index.upper[2] + 4 * c);
    // The boxes' footprints for the band.
    const __m256d halfOf = _mm256_set1_pd(0.5);
    const __m256d centreX = _mm256_mul_pd(_mm256_add_pd(lowerX, upperX), halfOf);
    const __m256d centreY = _mm256_mul_pd(_mm256_add_pd(lowerY, upperY), halfOf);
    const __m256d halfX = _mm256_mul_pd(_mm256_sub_pd(upperX, lowerX), halfOf);
    const __m256d halfY = _mm256_mul_pd(_mm256_sub_pd(upperY, lowerY), halfOf);
    const unsigned boxes = clusterLanes(index, c);
    for (uint32_t j = 0; j < found; ++j) {
        const uint32_t s = b.clusterPairs[j] & 0xffu;
        __m256d keep = _mm256_cmp_pd(lowerZ, _mm256_broadcast_sd(&b.hi[2][s]), _CMP_LE_OQ);
        keep = _mm256_and_pd(keep,
                             _mm256_cmp_pd(upperZ, _mm256_broadcast_sd(&b.lo[2][s]), _CMP_GE_OQ));
        keep = _mm256_and_pd(keep, bandKeepsAvx(b, s, centreX, centreY, halfX, halfY));
        count = emitBoxPairs(b.pairs, count,
                             static_cast<unsigned>(_mm256_movemask_pd(keep)) & boxes, c, s);
    }
    return count;
}

// screenBatchSse2 with four segments, and four pairs, per instruction.
__attribute__((target("avx"))) void screenBatchAvx(ObstacleIndex &index,
                                                   const double *const *from,
                                                   const double *const *to, uint32_t n,
                                                   uint8_t *blocked)
{
    Batch b;
    const uint32_t lanes = startBatch(b, from, to, n, 4);
    startBounds(b, index);
    for (uint32_t first = 0; first < lanes; first += 4)
        batchLimitsAvx(b, first, n);
    // Cluster by cluster: the cluster's bounds against four segments' limits
    // per comparison, then its four boxes (or copies of the last box: the
    // padded arrays hold them at 4 c to 4 c + 3) against each segment left.
    uint32_t count = 0;
    const uint32_t clusters = (index.boxCount + 3) / 4;
    for (uint32_t c = 0; c < clusters; ++c) {
        // The cluster's boxes, then its bounds in every lane: the copies of
        // the last box in the padded arrays change no minimum and no
        // maximum.
        __m256d lower[3], upper[3];
        for (int axis = 0; axis < 3; ++axis) {
            const __m256d boxLower = _mm256_loadu_pd(index.lower[axis] + 4 * c);
            const __m256d boxUpper = _mm256_loadu_pd(index.upper[axis] + 4 * c);
            lower[axis] =
                _mm256_min_pd(boxLower, _mm256_permute2f128_pd(boxLower, boxLower, 1));
            lower[axis] = _mm256_min_pd(lower[axis], _mm256_permute_pd(lower[axis], 5));
            upper[axis] =
                _mm256_max_pd(boxUpper, _mm256_permute2f128_pd(boxUpper, boxUpper, 1));
            upper[axis] = _mm256_max_pd(upper[axis], _mm256_permute_pd(upper[axis], 5));
        }
        uint32_t found = 0;
        for (uint32_t first = 0; first < lanes; first += 4) {
            __m256d keep = _mm256_and_pd(
                _mm256_cmp_pd(lower[0], _mm256_loadu_pd(&b.hi[0][first]), _CMP_LE_OQ),
                _mm256_cmp_pd(upper[0], _mm256_loadu_pd(&b.lo[0][first]), _CMP_GE_OQ));
#pragma GCC unroll 2
            for (int axis = 1; axis < 3; ++axis) {
                keep = _mm256_and_pd(keep, _mm256_cmp_pd(lower[axis],
                                                         _mm256_loadu_pd(&b.hi[axis][first]),
                                                         _CMP_LE_OQ));
                keep = _mm256_and_pd(keep, _mm256_cmp_pd(upper[axis],
                                                         _mm256_loadu_pd(&b.lo[axis][first]),
                                                         _CMP_GE_OQ));
            }
            found = emitPairs(b.clusterPairs, found,
                              static_cast<unsigned>(_mm256_movemask_pd(keep)), c, first);
        }
        count = clusterBoxPairsAvx(index, b, c, found, count);
    }
    if (count != 0) {
        padPairs(b.pairs, count);
        for (uint32_t j = 0; j < count; j += 4) {
            const unsigned met = batchQuadTestAvx(index, b, b.pairs + j);
            for (int l = 0; l < 4; ++l)
                b.hits |= static_cast<uint64_t>((met >> l) & 1u) << (b.pairs[j + l] & 0xffu);
        }
    }
    finishBatch(b, index, n, blocked);
}
#endif

} // namespace

void screenSegments(ObstacleIndex &index, const double *const *from, const double *const *to,
                    uint32_t n, uint8_t *blocked)
{
#if defined(__SSE2__)
    // The flat case: finite boxes only, all of moderate bounds, screened
    // flat (isSegmentBlocked's own first case; each segment is checked for
    // moderate ends in the batch).  More than a batch is taken a batch at
    // a time.
    if (index.all.count != 0 && index.flat && index.moderate && index.otherCount == 0) {
        for (uint32_t start = 0; start < n; start += OBSTACLE_SCREEN_BATCH) {
            const uint32_t m =
                n - start < OBSTACLE_SCREEN_BATCH ? n - start : OBSTACLE_SCREEN_BATCH;
#if defined(OBSTACLE_INDEX_AVX)
            if (index.useAvx) {
                screenBatchAvx(index, from + start, to + start, m, blocked + start);
                continue;
            }
#endif
            screenBatchSse2(index, from + start, to + start, m, blocked + start);
        }
        return;
    }
#endif
    for (uint32_t k = 0; k < n; ++k)
        blocked[k] = isSegmentBlocked(index, from[k], to[k]) ? 1 : 0;
}
