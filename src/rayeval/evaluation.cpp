// Path evaluation: result sizing, obstacle screening and the two walks.
//
// The walks give every cell exactly what walking each path on its own,
// screening every segment against every box, gives; they only avoid work
// that cannot change a bit:
// - segments are screened through an index over the boxes
//   (obstacle_index.h), which never answers otherwise than the full scan;
// - identical inputs give identical answers, so a segment's answer and
//   length are kept and reused within the call: the first segment depends
//   only on (selection entry, first point), the last one on (selection
//   entry, last point) and a middle one on (scene column, from, to);
// - a point's coefficient is fixed for the call, so its polar terms are
//   computed once per (point, scene column), and the first product of a
//   path takes the first point's terms as well;
// - each cell depends on nothing else, so the selection entries are walked
//   grouped by scene column, each over all its rows, for the caches' sake.
//
// The walks keep no accumulators of their own: the running length and the
// running coefficient live in the result cells, which the host created
// zero-filled.  That zero fill is relied on twice: a path blocked on its
// first segment never writes its length cell, and a real scene never copies
// an imaginary part.
#include "evaluation.h"

#include "general.h"
#include "obstacle_index.h"

bool checkObstacles(const double *p, const double *q, const double **xIntervals,
                    const double **yIntervals, const double **zIntervals, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (intersects(p, q, xIntervals[i], yIntervals[i], zIntervals[i])) {
            // Swap, not rotate: the box that blocked this segment is tested
            // first next time, the boxes in between keep their places.
            if (i != 0) {
                exchange(&xIntervals[0], &xIntervals[i]);
                exchange(&yIntervals[0], &yIntervals[i]);
                exchange(&zIntervals[0], &zIntervals[i]);
            }
            return true;
        }
    }
    return false;
}

// Admitted rows of one page (page 0 and columns 1 for a two-dimensional
// table).  The sizing and the walks apply the same rule to the same rows,
// so the walks' result rows always fit.
static uint32_t countAdmittedPaths(const void *paths, uint32_t rows, uint32_t columns,
                                   uint32_t page, bool isEightBit, uint8_t requestedClass)
{
    uint32_t count = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint16_t pathClass = getPathElement(paths, r, 0, page, rows, columns, isEightBit);
        const uint16_t firstPoint = getPathElement(paths, r, 1, page, rows, columns, isEightBit);
        if (isAdmittedPath(pathClass, firstPoint, requestedClass))
            ++count;
    }
    return count;
}

mxArray *get_plength_mxArray_one_all(const void *paths, uint32_t rows, bool isEightBit,
                                     uint8_t requestedClass, uint32_t selectionCount)
{
    const uint32_t count = countAdmittedPaths(paths, rows, 1, 0, isEightBit, requestedClass);
    return mxCreateDoubleMatrix(count, selectionCount, mxREAL);
}

mxArray *get_plength_mxArray_all_all(const void *paths, uint32_t rows, uint32_t columns,
                                     bool isEightBit, uint8_t requestedClass,
                                     const int32_t *selection, uint32_t selectionCount)
{
    uint32_t maximum = 0;
    for (uint32_t k = 0; k < selectionCount; ++k) {
        const uint32_t page = static_cast<uint32_t>(selection[k] - 1);
        const uint32_t count =
            countAdmittedPaths(paths, rows, columns, page, isEightBit, requestedClass);
        if (count > maximum)
            maximum = count;
    }
    return mxCreateDoubleMatrix(maximum, selectionCount, mxREAL);
}

mxArray *get_coeff_mxArray(const mxArray *lengths)
{
    return mxCreateDoubleMatrix(mxGetM(lengths), mxGetN(lengths), mxCOMPLEX);
}

void get_lencoeff(mxArray **lengths, mxArray **coefficients, const EvaluationRequest &request)
{
    if (request.isThreeDimensional)
        *lengths = get_plength_mxArray_all_all(request.paths, request.rows, request.columns,
                                               request.isEightBit, request.requestedClass,
                                               request.selection, request.selectionCount);
    else
        *lengths = get_plength_mxArray_one_all(request.paths, request.rows, request.isEightBit,
                                               request.requestedClass, request.selectionCount);
    double *lengthData = mxGetPr(*lengths);
    const uint32_t M = static_cast<uint32_t>(mxGetM(*lengths));

    *coefficients = get_coeff_mxArray(*lengths);
    double *coeffRe = mxGetPr(*coefficients);
    double *coeffIm = mxGetPi(*coefficients);

    if (request.isThreeDimensional)
        get_lencoeff_all_all(lengthData, coeffRe, coeffIm, M, request);
    else
        get_lencoeff_one_all(lengthData, coeffRe, coeffIm, M, request);
}

static inline const double *scenePosition(const EvaluationRequest &r, uint32_t sceneColumn,
                                          uint16_t point)
{
    return getDoubleElement(r.positions, 0, static_cast<int32_t>(sceneColumn),
                            static_cast<int32_t>(point) - 1, 3,
                            static_cast<int32_t>(r.sceneColumnCount));
}

static inline const double *coefficientPart(const double *plane, const EvaluationRequest &r,
                                            uint32_t sceneColumn, uint16_t point)
{
    return getDoubleElement(plane, static_cast<int32_t>(point) - 1,
                            static_cast<int32_t>(sceneColumn), 0,
                            static_cast<int32_t>(r.pointCount),
                            static_cast<int32_t>(r.sceneColumnCount));
}

namespace {

// Answer and length of a first or last segment, valid while `stamp` is the
// walk's current entry stamp.
struct EndSegment {
    uint32_t stamp;
    uint32_t blocked;
    double distance;
};

// Answer and length of a middle segment from point `key >> 16` to point
// `key & 0xffff`, valid while `stamp >> 1` is the current column stamp;
// bit 0 of `stamp` is the answer.
struct MiddleSegment {
    uint32_t key;
    uint32_t stamp;
    double distance;
};

// Polar terms of a point's coefficient, valid while `stamp` is the current
// column stamp.
struct PointTerms {
    uint32_t stamp;
    double magnitude;
    double angle;
    double halfTurn;
};

// Middle-segment slots: enough for the middle segments of one page, at
// most 2^14 (256 KiB).
const uint32_t kMiddleSlotBitsMax = 14;
const uint32_t kMiddleSlotBitsMin = 4;

struct Walk {
    const EvaluationRequest *request;
    bool useIndex;
    ObstacleIndex index;
    EndSegment *firstSegments;   // by point number
    EndSegment *lastSegments;    // by point number
    PointTerms *terms;           // by point number
    MiddleSegment *middle;       // 2^middleBits slots, or null without boxes
    uint32_t middleBits;
    uint32_t *entryOrder;        // selection entries by scene column, or null
    uint32_t entryStamp;
    uint32_t columnStamp;
    void *block;
};

// Point numbers are 16-bit and at most O, so this many slots, from 0 up,
// take every point a path may name.
inline uint32_t pointSlots(const EvaluationRequest &r)
{
    return (r.pointCount < 65535u ? r.pointCount : 65535u) + 1;
}

uint32_t middleSlotBits(const EvaluationRequest &r)
{
    const uint64_t segments =
        static_cast<uint64_t>(r.rows) * (r.columns > 2 ? r.columns - 2 : 1);
    uint32_t bits = kMiddleSlotBitsMin;
    while (bits < kMiddleSlotBitsMax && (static_cast<uint64_t>(1) << bits) < segments)
        ++bits;
    return bits;
}

uint64_t pointCacheBytes(const EvaluationRequest &r)
{
    return static_cast<uint64_t>(pointSlots(r)) * (2 * sizeof(EndSegment) + sizeof(PointTerms));
}

uint64_t middleCacheBytes(const EvaluationRequest &r)
{
    if (r.obstacles.count == 0)
        return 0;
    return (static_cast<uint64_t>(1) << middleSlotBits(r)) * sizeof(MiddleSegment);
}

uint64_t entryOrderBytes(const EvaluationRequest &r)
{
    return static_cast<uint64_t>(r.selectionCount) * sizeof(uint32_t);
}

inline bool isBlocked(Walk &w, const double *p, const double *q)
{
    const ObstacleSet &o = w.request->obstacles;
    if (o.count == 0)
        return false;
    if (w.useIndex)
        return isSegmentBlocked(w.index, p, q);
    return checkObstacles(p, q, o.xIntervals, o.yIntervals, o.zIntervals, o.count);
}

inline const EndSegment &endSegment(Walk &w, EndSegment *cache, uint16_t point,
                                    const double *p, const double *q)
{
    EndSegment &e = cache[point];
    if (e.stamp != w.entryStamp) {
        e.stamp = w.entryStamp;
        e.blocked = isBlocked(w, p, q);
        e.distance = e.blocked ? 0.0 : calcDistance(p, q);
    }
    return e;
}

// The middle segment from point `from` to point `to` of the current scene
// column: blocked, or its length in *distance.  A slot holds one segment;
// a segment that finds its slot taken is screened and takes it over.
inline bool middleSegment(Walk &w, uint16_t from, uint16_t to, const double *p, const double *q,
                          double *distance)
{
    if (w.middle == 0) {
        if (isBlocked(w, p, q))
            return true;
        *distance = calcDistance(p, q);
        return false;
    }
    const uint32_t key = (static_cast<uint32_t>(from) << 16) | to;
    MiddleSegment &m = w.middle[(key * 2654435761u) >> (32 - w.middleBits)];
    if (m.key != key || (m.stamp >> 1) != w.columnStamp) {
        const bool blocked = isBlocked(w, p, q);
        m.key = key;
        m.stamp = (w.columnStamp << 1) | (blocked ? 1u : 0u);
        m.distance = blocked ? 0.0 : calcDistance(p, q);
    }
    *distance = m.distance;
    return (m.stamp & 1u) != 0;
}

inline const PointTerms &pointTerms(Walk &w, uint32_t sceneColumn, uint16_t point)
{
    PointTerms &t = w.terms[point];
    if (t.stamp != w.columnStamp) {
        const EvaluationRequest &r = *w.request;
        const double re = *coefficientPart(r.coefficientsRe, r, sceneColumn, point);
        const double im =
            r.coefficientsIm != 0 ? *coefficientPart(r.coefficientsIm, r, sceneColumn, point) : 0.0;
        t.stamp = w.columnStamp;
        t.magnitude = factorMagnitude(re, im);
        t.angle = factorAngle(im / re);
        t.halfTurn = halfTurn(re);
    }
    return t;
}

// Walks one admitted row for one selection entry into one result cell:
// first segment from the entry's start point to p1, middle segments between
// the path points, last segment to the entry's end point.  A blocked
// segment or a zero running coefficient stops the path; the cells then hold
// what they would hold had the walk run on the cells themselves: the length
// summed so far (never written when the first segment is blocked) and the
// coefficient, 0 + 0i for a blocked path.  The running values are kept in
// locals and stored once; a real scene's imaginary parts are +0, the value
// the zero-filled cell already holds.
inline void walkCell(Walk &w, const double *start, const double *end, uint32_t sceneColumn,
                     uint32_t row, uint32_t page, uint32_t tableColumns, double *length,
                     double *cellRe, double *cellIm)
{
    const EvaluationRequest &r = *w.request;
    const uint16_t first = getPathElement(r.paths, row, 1, page, r.rows, tableColumns, r.isEightBit);
    const double *from = scenePosition(r, sceneColumn, first);
    const EndSegment &firstSegment = endSegment(w, w.firstSegments, first, start, from);
    if (firstSegment.blocked) {
        *cellRe = 0.0;
        *cellIm = 0.0;
        return;
    }
    double sum = firstSegment.distance;
    double re = *coefficientPart(r.coefficientsRe, r, sceneColumn, first);
    double im = r.coefficientsIm != 0 ? *coefficientPart(r.coefficientsIm, r, sceneColumn, first)
                                      : 0.0;
    if (re == 0.0 && im == 0.0) {
        *length = sum;
        *cellRe = re;
        *cellIm = im;
        return;
    }

    // The running value's polar terms: the first point's own until the
    // first product, recomputed from the running value after it.
    const PointTerms &firstTerms = pointTerms(w, sceneColumn, first);
    double magnitude = firstTerms.magnitude;
    double angle = firstTerms.angle;
    double turn = firstTerms.halfTurn;
    uint16_t previous = first;
    for (uint32_t l = 2; l < r.columns; ++l) {
        const uint16_t current =
            getPathElement(r.paths, row, l, page, r.rows, tableColumns, r.isEightBit);
        if (current == 0)
            break;
        const double *to = scenePosition(r, sceneColumn, current);
        double distance;
        if (middleSegment(w, previous, current, from, to, &distance)) {
            *length = sum;
            *cellRe = 0.0;
            *cellIm = 0.0;
            return;
        }
        sum += distance;
        if (l > 2) {
            magnitude = factorMagnitude(re, im);
            angle = factorAngle(im / re);
            turn = halfTurn(re);
        }
        const PointTerms &b = pointTerms(w, sceneColumn, current);
        polar_mul(&re, &im, magnitude, angle, turn, b.magnitude, b.angle, b.halfTurn);
        if (re == 0.0 && im == 0.0) {
            *length = sum;
            *cellRe = re;
            *cellIm = im;
            return;
        }
        previous = current;
        from = to;
    }

    const EndSegment &lastSegment = endSegment(w, w.lastSegments, previous, from, end);
    *length = lastSegment.blocked ? sum : sum + lastSegment.distance;
    *cellRe = lastSegment.blocked ? 0.0 : re;
    *cellIm = lastSegment.blocked ? 0.0 : im;
}

void siftDown(uint32_t *order, const int32_t *selection, uint32_t at, uint32_t size)
{
    for (;;) {
        uint32_t largest = at;
        const uint32_t left = 2 * at + 1, right = left + 1;
        if (left < size && selection[order[left]] > selection[order[largest]])
            largest = left;
        if (right < size && selection[order[right]] > selection[order[largest]])
            largest = right;
        if (largest == at)
            return;
        const uint32_t t = order[at];
        order[at] = order[largest];
        order[largest] = t;
        at = largest;
    }
}

// Orders the selection entries by scene column (heap sort: no storage
// beyond the order itself).
void orderEntries(uint32_t *order, const int32_t *selection, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        order[k] = k;
    if (count < 2)
        return;
    for (uint32_t at = count / 2; at-- > 0;)
        siftDown(order, selection, at, count);
    for (uint32_t size = count - 1; size > 0; --size) {
        const uint32_t t = order[0];
        order[0] = order[size];
        order[size] = t;
        siftDown(order, selection, 0, size);
    }
}

void startWalk(Walk &w, const EvaluationRequest &r, uint64_t memoryCap)
{
    w.request = &r;
    // The point caches and the middle-segment slots always fit under the
    // cap (about 4.3 MiB at most); then comes the index, then the entry
    // order.  Without the index the walk screens with the plain scan,
    // without the order it takes the entries as they come: the same answers
    // either way, only slower.
    const uint64_t cacheBytes = pointCacheBytes(r) + middleCacheBytes(r);
    const uint64_t indexBytes = r.obstacles.count != 0 ? obstacleIndexBytes(r.obstacles.count) : 0;
    w.useIndex = r.obstacles.count != 0 && cacheBytes + indexBytes <= memoryCap;
    const uint64_t fixedBytes = cacheBytes + (w.useIndex ? indexBytes : 0);
    const bool withOrder = fixedBytes + entryOrderBytes(r) <= memoryCap;
    const uint64_t blockBytes = cacheBytes + (withOrder ? entryOrderBytes(r) : 0);

    char *block = static_cast<char *>(mxCalloc(1, static_cast<size_t>(blockBytes)));
    w.block = block;
    const uint32_t slots = pointSlots(r);
    w.terms = reinterpret_cast<PointTerms *>(block);
    block += slots * sizeof(PointTerms);
    w.firstSegments = reinterpret_cast<EndSegment *>(block);
    block += slots * sizeof(EndSegment);
    w.lastSegments = reinterpret_cast<EndSegment *>(block);
    block += slots * sizeof(EndSegment);
    w.middle = 0;
    w.middleBits = 0;
    if (r.obstacles.count != 0) {
        w.middle = reinterpret_cast<MiddleSegment *>(block);
        w.middleBits = middleSlotBits(r);
        block += static_cast<size_t>(middleCacheBytes(r));
    }
    w.entryOrder = 0;
    if (withOrder) {
        w.entryOrder = reinterpret_cast<uint32_t *>(block);
        orderEntries(w.entryOrder, r.selection, r.selectionCount);
    }
    // Stamp 0 marks a slot that was never filled.
    w.entryStamp = 0;
    w.columnStamp = 0;
    if (w.useIndex)
        buildObstacleIndex(w.index, r.obstacles);
}

void endWalk(Walk &w)
{
    if (w.useIndex)
        freeObstacleIndex(w.index);
    mxFree(w.block);
}

} // namespace

void walkTable(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
               const EvaluationRequest &request, bool threeDimensional, uint64_t memoryCap)
{
    if (request.selectionCount == 0 || M == 0)
        return;
    // A local copy: the plain screening writes pointers through the
    // obstacle lists, and the compiler cannot otherwise tell that those
    // stores leave the request's own pointers alone.
    const EvaluationRequest r = request;
    Walk w;
    startWalk(w, r, memoryCap);
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    const int32_t m = static_cast<int32_t>(M);
    const uint32_t tableColumns = threeDimensional ? r.columns : 1;
    uint32_t previousColumn = 0;
    for (uint32_t t = 0; t < r.selectionCount; ++t) {
        const uint32_t k = w.entryOrder != 0 ? w.entryOrder[t] : t;
        const uint32_t sceneColumn = static_cast<uint32_t>(r.selection[k] - 1);
        if (t == 0 || sceneColumn != previousColumn) {
            ++w.columnStamp;
            previousColumn = sceneColumn;
        }
        ++w.entryStamp;
        const uint32_t page = threeDimensional ? sceneColumn : 0;
        const int32_t kk = static_cast<int32_t>(k);
        const double *start = getDoubleElement(r.starts, 0, kk, 0, 3, S);
        const double *end = getDoubleElement(r.ends, 0, kk, 0, 3, S);
        uint32_t i = 0;
        for (uint32_t row = 0; row < r.rows; ++row) {
            const uint16_t pathClass =
                getPathElement(r.paths, row, 0, page, r.rows, tableColumns, r.isEightBit);
            const uint16_t firstPoint =
                getPathElement(r.paths, row, 1, page, r.rows, tableColumns, r.isEightBit);
            if (!isAdmittedPath(pathClass, firstPoint, r.requestedClass))
                continue;
            const int32_t ii = static_cast<int32_t>(i);
            walkCell(w, start, end, sceneColumn, row, page, tableColumns,
                     getDoubleElement(lengths, ii, kk, 0, m, S),
                     getDoubleElement(coeffRe, ii, kk, 0, m, S),
                     getDoubleElement(coeffIm, ii, kk, 0, m, S));
            ++i;
        }
    }
    endWalk(w);
}

void get_lencoeff_one_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request)
{
    walkTable(lengths, coeffRe, coeffIm, M, request, false, kWalkMemoryCap);
}

void get_lencoeff_all_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request)
{
    walkTable(lengths, coeffRe, coeffIm, M, request, true, kWalkMemoryCap);
}
