// Path evaluation: result sizing, obstacle screening and the two walks.
//
// The walks give every cell exactly what walking each path on its own,
// screening every segment against every box, gives; they only avoid work
// that cannot change a bit:
// - segments are screened through an index over the boxes
//   (obstacle_index.h), which never answers otherwise than the full scan;
// - where no running product can reach 0 (every point's magnitude at least
//   2^-7, at most 64 points), only a blocked segment stops a path, so all
//   its segments may be screened before any product and a blocked cell
//   costs no product (walkBatch gives the argument);
// - screening is a pure function of the segment and the boxes, so the
//   rows of one scene column are taken in batches and their middle
//   segments screened together, wave by wave, also those that a cell
//   stopped by a product of 0 would not reach (walkBatch);
// - SSE2's subtraction, product, sum and square root are the correctly
//   rounded binary64 ones, so a batch's lengths are computed two at a
//   time with the bits of calcDistance (batchDistances);
// - identical inputs give identical answers, so a segment's answer and
//   length are kept and reused within the call: the first segment depends
//   only on (selection entry, first point), the last one on (selection
//   entry, last point) and a middle one on (scene column, from, to), so on
//   (scene column, row);
// - a point's coefficient is fixed for the call, so its polar terms are
//   computed once per (point, scene column), and the first product of a
//   path takes the first point's terms as well;
// - each cell depends on nothing else, so the selection entries are walked
//   grouped by scene column, the entries of a group row by row together,
//   and a cell may be written more than once, the walk's value last (a
//   group of one entry writes every row's cell as it comes, with selects,
//   and the batch writes those it keeps again: addBatchRowOne).
//
// The walks keep the running length and coefficient in locals and store a
// cell once, with what it would hold had the walk run on the cell itself.
// The host's zero fill is relied on twice: a path blocked on its first
// segment leaves its length cell at +0 (the walk in order never writes
// it, the batched walk writes the same +0), and cells a three-dimensional
// table's shorter pages leave are never written at all.
#include "evaluation.h"

#include "general.h"
#include "obstacle_index.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define RAYEVAL_NOINLINE __attribute__((noinline))
#else
#define RAYEVAL_NOINLINE
#endif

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

ResultPlanes createResults(mxArray **lengths, mxArray **coefficients,
                          const EvaluationRequest &request)
{
    if (request.isThreeDimensional)
        *lengths = get_plength_mxArray_all_all(request.paths, request.rows, request.columns,
                                               request.isEightBit, request.requestedClass,
                                               request.selection, request.selectionCount);
    else
        *lengths = get_plength_mxArray_one_all(request.paths, request.rows, request.isEightBit,
                                               request.requestedClass, request.selectionCount);
    ResultPlanes planes;
    planes.lengths = mxGetPr(*lengths);
    planes.M = static_cast<uint32_t>(mxGetM(*lengths));

    *coefficients = get_coeff_mxArray(*lengths);
    planes.coeffRe = mxGetPr(*coefficients);
    planes.coeffIm = mxGetPi(*coefficients);
    return planes;
}

void get_lencoeff(mxArray **lengths, mxArray **coefficients, const EvaluationRequest &request)
{
    const ResultPlanes p = createResults(lengths, coefficients, request);
    if (request.isThreeDimensional)
        get_lencoeff_all_all(p.lengths, p.coeffRe, p.coeffIm, p.M, request);
    else
        get_lencoeff_one_all(p.lengths, p.coeffRe, p.coeffIm, p.M, request);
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

// Answer and length of a segment, valid while `stamp` is the stamp of the
// walk it was screened for (an entry's stamp for first and last segments,
// a row's stamp for middle ones).
struct SegmentAnswer {
    uint32_t stamp;
    uint32_t blocked;
    double distance;
};

// The first and the last segment of one selection entry that start or end
// at one point: one cache line holds both.
struct EndSegments {
    SegmentAnswer first;
    SegmentAnswer last;
};

// What the walk reads of a point under one scene column, in one cache line
// instead of four places: its position, its coefficient and the polar
// terms of the coefficient.  Valid while `stamp` is the current column
// stamp; `termsReady` tells whether the terms are filled in.
struct PointData {
    uint32_t stamp;
    uint32_t termsReady;
    double position[3];
    double re;
    double im;
    double magnitude;
    double angle;
};

// Middle segments of one row remembered for the other entries of the same
// scene column; a longer path screens the rest afresh each time.
const uint32_t kRowMemo = 62;

// Entries walked together at most.
const uint32_t kGroupMax = 64;

// Up to this many boxes are scanned plainly, without the index.
const uint32_t kPlainScanBoxes = 4;

// A cell that ends blocked costs no product where each of its points has
// at least this magnitude and its path at most this many points (see
// walkBatch); the batched walk takes paths of up to that many points.
const double kAheadMagnitude = 0x1p-7;
const uint32_t kAheadPoints = 64;
// The walk in order screens ahead (screenAhead) only while it pays: it is
// chosen afresh after this many cells past their first segment, and kept
// where at least one in kAheadShare of them ends blocked after a product
// (a product that screening ahead saves).
const uint32_t kAheadTally = 1024;
const uint32_t kAheadShare = 4;

// The batched walk (walkBatch): rows of one group taken together, at most
// this many, and at most this many cells (rows times entries) and path
// points in all.  Its arrays live on the stack, about 30 KiB.
const uint32_t kBatchRows = 256;
const uint32_t kBatchCells = 256;
const uint32_t kBatchPoints = 1024;

// How far ahead rows are fetched.
const uint32_t kPrefetchRows = 4;
const uint64_t kPrefetchBytes = 256u * 1024u;

// Per-point end segments of up to this many entries are kept at once, so
// that the entries of one scene column walk each row together.
const uint64_t kEndSegmentBytes = 4u * 1024u * 1024u;

struct Walk {
    const EvaluationRequest *request;
    bool useIndex;
    ObstacleIndex index;
    PointData *points;           // by point number, where keepTerms
    EndSegments *ends;           // `slots` per entry of the current group
    uint32_t slots;              // point numbers 0 .. slots - 1
    bool keepTerms;              // point data by point number (else read afresh)
    bool keepEnds;               // end segments by point number (else one slot each)
    bool screenAhead;            // the walk in order may screen ahead of the products (exact)
    bool ahead;                  // and does, for now: it pays on the latest cells
    uint32_t tallyCells;         // cells past their first segment since the last choice
    uint32_t tallyBlocked;       // those that end blocked after a product
    uint32_t groupLimit;         // entries whose end segments fit at once
    uint32_t *entryOrder;        // selection entries by scene column, or null
    uint32_t columnStamp;
    uint32_t stamp;              // last entry or row stamp handed out
    void *block;
};

// Point numbers are 16-bit and at most O, so this many slots, from 0 up,
// take every point a path may name.
inline uint32_t pointSlots(const EvaluationRequest &r)
{
    return (r.pointCount < 65535u ? r.pointCount : 65535u) + 1;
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

// The answer in slot a if it was screened for `stamp` and is kept, else
// screened now (into a).
inline const SegmentAnswer &segment(Walk &w, SegmentAnswer &a, uint32_t stamp, bool kept,
                                    const double *p, const double *q)
{
    if (!kept || a.stamp != stamp) {
        a.stamp = stamp;
        a.blocked = isBlocked(w, p, q);
        a.distance = a.blocked ? 0.0 : calcDistance(p, q);
    }
    return a;
}

// A point's data under the current scene column: from the table where the
// walk keeps one (filled on first use), else read into `local`.  The terms
// of a point read into `local` are left for pointTerms to compute.
inline const PointData &loadPoint(Walk &w, uint32_t sceneColumn, uint16_t point, PointData &local)
{
    PointData &d = w.keepTerms ? w.points[point] : local;
    if (w.keepTerms && d.stamp == w.columnStamp)
        return d;
    const EvaluationRequest &r = *w.request;
    const double *position = scenePosition(r, sceneColumn, point);
    d.position[0] = position[0];
    d.position[1] = position[1];
    d.position[2] = position[2];
    d.re = *coefficientPart(r.coefficientsRe, r, sceneColumn, point);
    d.im = r.coefficientsIm != 0 ? *coefficientPart(r.coefficientsIm, r, sceneColumn, point) : 0.0;
    d.stamp = w.columnStamp;
    d.termsReady = 0;
    if (w.keepTerms) {
        d.magnitude = factorMagnitude(d.re, d.im);
        d.angle = factorAngle(d.im / d.re);
        d.termsReady = 1;
    }
    return d;
}

// The polar terms of a point's coefficient (a real scene's imaginary parts
// are +0, as the walk on the cells would read them).
inline void pointTerms(const PointData &d, double *magnitude, double *angle, double *turn)
{
    if (d.termsReady) {
        *magnitude = d.magnitude;
        *angle = d.angle;
    } else {
        *magnitude = factorMagnitude(d.re, d.im);
        *angle = factorAngle(d.im / d.re);
    }
    *turn = halfTurn(d.re);
}

// One entry as the walk of a row sees it.
struct EntryWalk {
    const double *start;
    const double *end;
    EndSegments *ends;   // by point number
    uint32_t stamp;
};

// The rest of a cell after its first segment, with every segment screened
// before any product: a blocked cell then costs no product at all.  The
// cell gets the bits of the walk in order (walkCell) as long as no running
// product can reach 0, for then only a blocked segment stops the path, and
// the lengths are summed in the same order either way.  Why no running
// product reaches 0 when every point's magnitude is at least 2^-7 (NaN is
// not) and the path has at most 64 points: a product's magnitude m is the
// rounded product of the running magnitude and the next point's; its parts
// are fl(m cos t) and fl(m sin t), and the library's cosine and sine, each
// within an ulp, never both fall below 0.7 in magnitude, so the larger part
// is at least 0.7 m (less a few ulps) and so is the next running magnitude,
// sqrt(re^2 + im^2).  Over at most 63 products m stays above (2^-7 * 0.7)^62
// * 2^-14 > 2^-481, where the squares, above 2^-963, are normal and the
// bound holds at each step: m is never 0, so neither are both parts.  An
// infinite or NaN magnitude or part is not 0 either.  Returns false, with
// nothing written, where a point is below the bound: the walk in order
// then decides, reusing what was screened here (the answers are the same).
// Out of line, so that the walk in order stays as compact as it was.  Used
// by the walk in order with the tree; the batched walk (walkBatch) relies
// on the same bound with the flat screen.
RAYEVAL_NOINLINE bool screenAhead(Walk &w, const EntryWalk &e, SegmentAnswer *memo,
                                  uint32_t rowStamp, uint32_t sceneColumn, uint32_t row,
                                  uint32_t page, uint32_t tableColumns,
                                  const PointData &firstPoint, uint16_t first, double sum,
                                  double *length, double *cellRe, double *cellIm)
{
    const EvaluationRequest &r = *w.request;
    uint16_t previous = first;
    const double *from = firstPoint.position;
    uint32_t products = 0;
    for (uint32_t l = 2; l < r.columns; ++l) {
        const uint16_t current =
            getPathElement(r.paths, row, l, page, r.rows, tableColumns, r.isEightBit);
        if (current == 0)
            break;
        PointData unused;
        const PointData &toPoint = loadPoint(w, sceneColumn, current, unused);
        if (!(toPoint.magnitude >= kAheadMagnitude))
            return false;
        SegmentAnswer fresh;
        fresh.stamp = 0;
        SegmentAnswer &slot = l - 2 < kRowMemo ? memo[l - 2] : fresh;
        const SegmentAnswer &middle = segment(w, slot, rowStamp, true, from, toPoint.position);
        if (middle.blocked) {
            w.tallyBlocked += l > 2;
            *length = sum;
            *cellRe = 0.0;
            *cellIm = 0.0;
            return true;
        }
        sum += middle.distance;
        previous = current;
        from = toPoint.position;
        ++products;
    }
    const SegmentAnswer &lastSegment =
        segment(w, e.ends[w.keepEnds ? previous : 0].last, e.stamp, w.keepEnds, from, e.end);
    if (lastSegment.blocked) {
        w.tallyBlocked += products != 0;
        *length = sum;
        *cellRe = 0.0;
        *cellIm = 0.0;
        return true;
    }
    // The products in the walk's order, from the same terms.
    double re = firstPoint.re, im = firstPoint.im;
    double magnitude, angle, turn;
    for (uint32_t l = 2; l < r.columns; ++l) {
        const uint16_t current =
            getPathElement(r.paths, row, l, page, r.rows, tableColumns, r.isEightBit);
        if (current == 0)
            break;
        const PointData &toPoint = w.points[current];
        if (l == 2) {
            pointTerms(firstPoint, &magnitude, &angle, &turn);
        } else {
            magnitude = factorMagnitude(re, im);
            angle = factorAngle(im / re);
            turn = halfTurn(re);
        }
        double magnitudeB, angleB, turnB;
        pointTerms(toPoint, &magnitudeB, &angleB, &turnB);
        polar_mul(&re, &im, magnitude, angle, turn, magnitudeB, angleB, turnB);
    }
    *length = sum + lastSegment.distance;
    *cellRe = re;
    *cellIm = im;
    return true;
}

// Walks one admitted row for one selection entry into one result cell:
// first segment from the entry's start point to p1, middle segments between
// the path points, last segment to the entry's end point.  A blocked
// segment or a zero running coefficient stops the path; the cells then hold
// what they would hold had the walk run on the cells themselves: the length
// summed so far (never written when the first segment is blocked) and the
// coefficient, 0 + 0i for a blocked path.  The running values are kept in
// locals and stored once; a real scene's imaginary parts are +0, the value
// the zero-filled cell already holds.  `memo` keeps the row's middle
// segments for the other entries of its scene column.  Ahead: the walk may
// screen ahead (w.screenAhead); without, the walk has none of its
// bookkeeping.
template <bool Ahead>
inline void walkCell(Walk &w, const EntryWalk &e, SegmentAnswer *memo, uint32_t rowStamp,
                     uint32_t sceneColumn, uint32_t row, uint32_t page, uint32_t tableColumns,
                     double *length, double *cellRe, double *cellIm)
{
    const EvaluationRequest &r = *w.request;
    const uint16_t first = getPathElement(r.paths, row, 1, page, r.rows, tableColumns, r.isEightBit);
    PointData spare[2];
    const PointData *fromPoint = &loadPoint(w, sceneColumn, first, spare[0]);
    const double *from = fromPoint->position;
    const SegmentAnswer &firstSegment =
        segment(w, e.ends[w.keepEnds ? first : 0].first, e.stamp, w.keepEnds, e.start, from);
    if (firstSegment.blocked) {
        *cellRe = 0.0;
        *cellIm = 0.0;
        return;
    }
    double sum = firstSegment.distance;
    double re = fromPoint->re;
    double im = fromPoint->im;
    if (re == 0.0 && im == 0.0) {
        *length = sum;
        *cellRe = re;
        *cellIm = im;
        return;
    }

    // Whether screening ahead pays is tallied on the cells that get past
    // their first segment (the others cost no product either way).
    if (Ahead && ++w.tallyCells == kAheadTally) {
        w.ahead = w.tallyBlocked * kAheadShare >= kAheadTally;
        w.tallyCells = 0;
        w.tallyBlocked = 0;
    }
    if (Ahead && w.ahead && fromPoint->magnitude >= kAheadMagnitude &&
        getPathElement(r.paths, row, 2, page, r.rows, tableColumns, r.isEightBit) != 0 &&
        screenAhead(w, e, memo, rowStamp, sceneColumn, row, page, tableColumns, *fromPoint, first,
                    sum, length, cellRe, cellIm))
        return;

    // The running value's polar terms: the first point's own until the
    // first product, recomputed from the running value after it.
    double magnitude, angle, turn;
    bool runningIsFirst = true;
    uint16_t previous = first;
    for (uint32_t l = 2; l < r.columns; ++l) {
        const uint16_t current =
            getPathElement(r.paths, row, l, page, r.rows, tableColumns, r.isEightBit);
        if (current == 0)
            break;
        PointData &local = fromPoint == &spare[0] ? spare[1] : spare[0];
        const PointData *toPoint = &loadPoint(w, sceneColumn, current, local);
        const double *to = toPoint->position;
        SegmentAnswer fresh;
        fresh.stamp = 0;
        SegmentAnswer &slot = l - 2 < kRowMemo ? memo[l - 2] : fresh;
        const SegmentAnswer &middle = segment(w, slot, rowStamp, true, from, to);
        if (middle.blocked) {
            if (Ahead)
                w.tallyBlocked += l > 2;
            *length = sum;
            *cellRe = 0.0;
            *cellIm = 0.0;
            return;
        }
        sum += middle.distance;
        if (runningIsFirst) {
            pointTerms(*fromPoint, &magnitude, &angle, &turn);
            runningIsFirst = false;
        } else {
            magnitude = factorMagnitude(re, im);
            angle = factorAngle(im / re);
            turn = halfTurn(re);
        }
        double magnitudeB, angleB, turnB;
        pointTerms(*toPoint, &magnitudeB, &angleB, &turnB);
        polar_mul(&re, &im, magnitude, angle, turn, magnitudeB, angleB, turnB);
        if (re == 0.0 && im == 0.0) {
            *length = sum;
            *cellRe = re;
            *cellIm = im;
            return;
        }
        previous = current;
        fromPoint = toPoint;
        from = to;
    }

    const SegmentAnswer &lastSegment =
        segment(w, e.ends[w.keepEnds ? previous : 0].last, e.stamp, w.keepEnds, from, e.end);
    if (Ahead && lastSegment.blocked)
        w.tallyBlocked += !runningIsFirst;
    *length = lastSegment.blocked ? sum : sum + lastSegment.distance;
    *cellRe = lastSegment.blocked ? 0.0 : re;
    *cellIm = lastSegment.blocked ? 0.0 : im;
}

// The rows of one batch of the batched walk, for one group of entries of
// one scene column.  Row n's points are point[row[n].base] onwards; middle
// segment s of row n (from its point s to point s + 1) has its length at
// row[n].base + s.  Cells are numbered n * groupSize + j for entry j of the
// group.  Rows and cells are records rather than parallel arrays: a dozen
// arrays of a power-of-two size each would share a few cache sets.
struct BatchRow {
    const PointData *firstPoint;
    uint32_t resultRow;
    uint32_t base;
    uint32_t points;
    uint32_t openMiddles;   // middle segments before the first blocked one
    uint8_t bound;          // every point at least kAheadMagnitude
};

struct RowBatch {
    uint32_t rows;
    uint32_t pointsUsed;
    BatchRow row[kBatchRows];
    uint16_t point[kBatchPoints];
};

struct BatchCell {
    double firstDistance;
    uint32_t firstBlocked;
};

// What walkBatch keeps besides the rows.  The segment lists of a wave are
// offset from each other by a cache line or more, for the same reason.
struct BatchWork {
    BatchCell cell[kBatchCells];
    double middleDistance[kBatchPoints];
    uint32_t wave[kBatchRows + 24];        // rows of the current wave
    uint32_t waveRows;
    const double *from[kBatchRows + 8];
    const double *to[kBatchRows + 16];
    uint32_t slot[kBatchRows + 32];
    uint8_t blocked[kBatchRows + 64];
};

// blocked[k] = whether the segment from from[k] to to[k] meets a box, for
// n segments: through the index (a batch at a time), else by the plain scan (a
// handful of boxes, or the index left out by the cap), else none.
inline void screenBatch(Walk &w, const double *const *from, const double *const *to, uint32_t n,
                        uint8_t *blocked)
{
    const ObstacleSet &o = w.request->obstacles;
    if (o.count == 0) {
        for (uint32_t k = 0; k < n; ++k)
            blocked[k] = 0;
        return;
    }
    if (w.useIndex) {
        screenSegments(w.index, from, to, n, blocked);
        return;
    }
    for (uint32_t k = 0; k < n; ++k)
        blocked[k] = checkObstacles(from[k], to[k], o.xIntervals, o.yIntervals, o.zIntervals,
                                    o.count)
                         ? 1
                         : 0;
}

// distance[slot[k]] = calcDistance(from[k], to[k]) for n segments.  SSE2
// does two at a time with the same operations in the same order: its
// subtractions, products, sums and square root are the correctly rounded
// binary64 ones of the scalar code (-ffp-contract=off keeps the scalar
// code free of fused operations), so the bits are those of calcDistance.
inline void batchDistances(const double *const *from, const double *const *to,
                           const uint32_t *slot, uint32_t n, double *distance)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= n; k += 2) {
        const double *a0 = from[k], *a1 = from[k + 1], *b0 = to[k], *b1 = to[k + 1];
        const __m128d dx = _mm_sub_pd(_mm_set_pd(b1[0], b0[0]), _mm_set_pd(a1[0], a0[0]));
        const __m128d dy = _mm_sub_pd(_mm_set_pd(b1[1], b0[1]), _mm_set_pd(a1[1], a0[1]));
        const __m128d dz = _mm_sub_pd(_mm_set_pd(b1[2], b0[2]), _mm_set_pd(a1[2], a0[2]));
        const __m128d squares =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
        double both[2];
        _mm_storeu_pd(both, _mm_sqrt_pd(squares));
        distance[slot[k]] = both[0];
        distance[slot[k + 1]] = both[1];
    }
#endif
    for (; k < n; ++k)
        distance[slot[k]] = calcDistance(from[k], to[k]);
}

// Adds an admitted row to the batch (which has room for a row of
// kAheadPoints points), with its first segments for the group's entries:
// false, with the batch as it was, where the path has more points than
// the batched walk takes.  A row none of whose cells gets past its first
// segment with a coefficient that is not 0, or a row of one point, is
// written at once and not kept: the first needs nothing after its first
// segments, the second only its last segments, no middle one and no
// product, and a batch record, its cells' pass in walkBatch and the
// reloads there would cost more than the writes themselves (on scene 1
// these rows are more than half of them).
inline bool addBatchRow(Walk &w, RowBatch &b, BatchWork &k, const EntryWalk *group,
                        uint32_t groupSize, uint32_t sceneColumn, uint32_t tableRow,
                        uint32_t page, uint32_t tableColumns, uint32_t resultRow,
                        const uint32_t *entries, double *lengths, double *coeffRe,
                        double *coeffIm, uint32_t M)
{
    const EvaluationRequest &r = *w.request;
    const uint32_t n = b.rows;
    uint16_t *path = b.point + b.pointsUsed;
    path[0] = getPathElement(r.paths, tableRow, 1, page, r.rows, tableColumns, r.isEightBit);
    PointData unused;
    const PointData &firstPoint = loadPoint(w, sceneColumn, path[0], unused);
    bool open = false;
    for (uint32_t j = 0; j < groupSize; ++j) {
        const EntryWalk &e = group[j];
        const SegmentAnswer &a = segment(w, e.ends[w.keepEnds ? path[0] : 0].first, e.stamp,
                                         w.keepEnds, e.start, firstPoint.position);
        BatchCell &cell = k.cell[n * groupSize + j];
        cell.firstBlocked = a.blocked;
        cell.firstDistance = a.distance;
        open = open || !a.blocked;
    }
    const bool zero = firstPoint.re == 0.0 && firstPoint.im == 0.0;
    if (!open || zero) {
        // What walkBatch's step 3 writes for these cells: a cell blocked on
        // its first segment +0 and 0 + 0i (the host's zero fill and the
        // walk in order's own values), one stopped by a first coefficient
        // of 0 its first length and that coefficient.
        const int32_t S = static_cast<int32_t>(r.selectionCount);
        const int32_t m = static_cast<int32_t>(M);
        const int32_t i = static_cast<int32_t>(resultRow);
        for (uint32_t j = 0; j < groupSize; ++j) {
            const BatchCell &cell = k.cell[n * groupSize + j];
            const int32_t kk = static_cast<int32_t>(entries[j]);
            const bool keep = !cell.firstBlocked;
            *getDoubleElement(lengths, i, kk, 0, m, S) = keep ? cell.firstDistance : 0.0;
            *getDoubleElement(coeffRe, i, kk, 0, m, S) = keep ? firstPoint.re : 0.0;
            *getDoubleElement(coeffIm, i, kk, 0, m, S) = keep ? firstPoint.im : 0.0;
        }
        return true;
    }
    uint32_t count = 1;
    bool bound = firstPoint.magnitude >= kAheadMagnitude;
    for (uint32_t l = 2; l < r.columns; ++l) {
        const uint16_t point =
            getPathElement(r.paths, tableRow, l, page, r.rows, tableColumns, r.isEightBit);
        if (point == 0)
            break;
        if (count == kAheadPoints)
            return false;
        const PointData &d = loadPoint(w, sceneColumn, point, unused);
        bound = bound && d.magnitude >= kAheadMagnitude;
        path[count++] = point;
    }
    if (count == 1) {
        // A path of one point needs no middle segment and no product: its
        // cells are written now, as walkBatch's steps 3 and 4 would write
        // them, with the last segment screened where the cell reaches it
        // (the segments walkBatch would screen, only earlier), rather than
        // kept as a batch record that step 3 reads again.
        const int32_t S = static_cast<int32_t>(r.selectionCount);
        const int32_t m = static_cast<int32_t>(M);
        const int32_t i = static_cast<int32_t>(resultRow);
        for (uint32_t j = 0; j < groupSize; ++j) {
            const BatchCell &cell = k.cell[n * groupSize + j];
            const EntryWalk &e = group[j];
            const int32_t kk = static_cast<int32_t>(entries[j]);
            double *length = getDoubleElement(lengths, i, kk, 0, m, S);
            double *cellRe = getDoubleElement(coeffRe, i, kk, 0, m, S);
            double *cellIm = getDoubleElement(coeffIm, i, kk, 0, m, S);
            if (cell.firstBlocked) {
                *length = 0.0;
                *cellRe = 0.0;
                *cellIm = 0.0;
                continue;
            }
            const SegmentAnswer &a = segment(w, e.ends[w.keepEnds ? path[0] : 0].last, e.stamp,
                                             w.keepEnds, firstPoint.position, e.end);
            *length = a.blocked ? cell.firstDistance : cell.firstDistance + a.distance;
            *cellRe = a.blocked ? 0.0 : firstPoint.re;
            *cellIm = a.blocked ? 0.0 : firstPoint.im;
        }
        return true;
    }
    b.rows = n + 1;
    BatchRow &row = b.row[n];
    row.firstPoint = &firstPoint;
    row.resultRow = resultRow;
    row.base = b.pointsUsed;
    row.points = count;
    row.openMiddles = count - 1;
    row.bound = bound;
    b.pointsUsed += count;
    k.wave[k.waveRows++] = n;
    return true;
}

// a where `take`, else b, by masks rather than a branch, for choices that
// are as good as random (the compiler turns a plain ?: on doubles into a
// branch): the bits of a or of b, unchanged.
inline double choose(bool take, double a, double b)
{
#if defined(__SSE2__)
    // In the vector registers, where the doubles are (the 32-bit build has
    // no 64-bit integer registers to do it in).
    const __m128d mask = _mm_castsi128_pd(_mm_set1_epi32(-static_cast<int32_t>(take)));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(mask, _mm_set_sd(a)),
                                   _mm_andnot_pd(mask, _mm_set_sd(b))));
#else
    uint64_t bitsA, bitsB;
    memcpy(&bitsA, &a, sizeof bitsA);
    memcpy(&bitsB, &b, sizeof bitsB);
    const uint64_t mask = 0 - static_cast<uint64_t>(take);
    const uint64_t bits = (bitsA & mask) | (bitsB & ~mask);
    double out;
    memcpy(&out, &bits, sizeof out);
    return out;
#endif
}

// Every point of the current scene column loaded into the point table at
// once (terms and all), where the rows name several times as many points as
// there are: the rows then read the table without a stamp check, and the
// few terms no row asks for cost less than the checks.  The data are those
// loadPoint fills in on first use, by the same code.  Returns whether every
// point's magnitude is at least kAheadMagnitude (NaN is not), so that every
// path of the column is within the bound beside screenAhead.  Slot 0 is
// left as it is: no path names point 0.
bool fillColumn(Walk &w, uint32_t sceneColumn)
{
    bool bound = true;
    for (uint32_t p = 1; p < w.slots; ++p) {
        PointData unused;
        const PointData &d = loadPoint(w, sceneColumn, static_cast<uint16_t>(p), unused);
        bound = bound && d.magnitude >= kAheadMagnitude;
    }
    return bound;
}

// Every end segment of an entry, from its start to each point of the
// filled column (fillColumn) and from each point to its end, screened in
// batches of 64 into its cache, as segment() would fill it on first use:
// the same answer (screenSegments answers as isSegmentBlocked) and the
// same length (calcDistance where not blocked, else 0).  The rows of a
// filled column name at least four times as many points as there are, so
// that nearly every slot is asked for, and a batch screens a segment in
// less than half the time of one screened alone.
void fillEnds(Walk &w, const EntryWalk &e)
{
    const uint32_t kSpan = OBSTACLE_SCREEN_BATCH / 2;
    const double *from[OBSTACLE_SCREEN_BATCH];
    const double *to[OBSTACLE_SCREEN_BATCH];
    uint8_t blocked[OBSTACLE_SCREEN_BATCH];
    for (uint32_t p0 = 1; p0 < w.slots; p0 += kSpan) {
        const uint32_t n = w.slots - p0 < kSpan ? w.slots - p0 : kSpan;
        for (uint32_t j = 0; j < n; ++j) {
            const double *position = w.points[p0 + j].position;
            from[2 * j] = e.start;
            to[2 * j] = position;
            from[2 * j + 1] = position;
            to[2 * j + 1] = e.end;
        }
        screenSegments(w.index, from, to, 2 * n, blocked);
        for (uint32_t j = 0; j < n; ++j) {
            EndSegments &slot = e.ends[p0 + j];
            slot.first.stamp = e.stamp;
            slot.first.blocked = blocked[2 * j];
            slot.first.distance = blocked[2 * j] ? 0.0 : calcDistance(from[2 * j], to[2 * j]);
            slot.last.stamp = e.stamp;
            slot.last.blocked = blocked[2 * j + 1];
            slot.last.distance =
                blocked[2 * j + 1] ? 0.0 : calcDistance(from[2 * j + 1], to[2 * j + 1]);
        }
    }
}

// addBatchRow for a group of one entry where the column is filled
// (fillColumn), every point is within the bound and the table has at most
// three point columns, without a branch on what the row holds: its points
// are counted by arithmetic (the first 0 ends the path; entries after it
// are stored but never read), its cell is written at once with selects as
// addBatchRow would write it, and its batch record, its cell record and its
// first wave's segment (walkBatch's gather of wave 0) are written in any
// case but counted only where the row is kept, that is where the cell gets
// past its first segment and the path has two points or more.  A kept
// row's cell is written again by walkBatch, with what the walk gives it,
// so what is written here first changes nothing.  The last segment from
// the first point is taken from its cache or screened whatever the row
// holds: screening is a pure function of the segment and the boxes, and
// the cell uses the answer only where it reaches that segment (a path of
// one point past its first segment).  The point table's slot 0 is only
// ever addressed, never read.
inline void addBatchRowOne(Walk &w, RowBatch &b, BatchWork &k, const EntryWalk &e,
                           uint16_t first, uint32_t tableRow, uint32_t page,
                           uint32_t tableColumns, uint32_t resultRow, uint32_t entry,
                           double *lengths, double *coeffRe, double *coeffIm, uint32_t M)
{
    const EvaluationRequest &r = *w.request;
    const uint16_t second =
        r.columns > 2 ? getPathElement(r.paths, tableRow, 2, page, r.rows, tableColumns,
                                       r.isEightBit)
                      : 0;
    const uint16_t third =
        r.columns > 3 ? getPathElement(r.paths, tableRow, 3, page, r.rows, tableColumns,
                                       r.isEightBit)
                      : 0;
    const uint32_t hasSecond = second != 0;
    const uint32_t count = 1 + hasSecond + (hasSecond & static_cast<uint32_t>(third != 0));
    const PointData *const points = w.points;
    const PointData &f = points[first];
    EndSegments &ends = e.ends[first];
    const SegmentAnswer &a = segment(w, ends.first, e.stamp, true, e.start, f.position);
    const SegmentAnswer &z = segment(w, ends.last, e.stamp, true, f.position, e.end);
    // No first coefficient is 0 here: its magnitude is at least 2^-7.  So
    // a blocked first segment gives +0 (its distance) and 0 + 0i; a path of
    // one point past it the last segment added and the first coefficient,
    // or, where the last segment is blocked, the first length and 0 + 0i; a
    // longer one is kept.
    const uint32_t open = a.blocked == 0;
    const uint32_t onePoint = count == 1;
    const uint32_t lastOpen = z.blocked == 0;
    const uint32_t past = open & onePoint;
    const bool lastAdded = (past & lastOpen) != 0;
    const bool kept = (open & ((past & (lastOpen ^ 1u)) ^ 1u)) != 0;
    const double length = choose(lastAdded, a.distance + z.distance, a.distance);
    const int32_t i = static_cast<int32_t>(resultRow);
    const int32_t kk = static_cast<int32_t>(entry);
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    const int32_t m = static_cast<int32_t>(M);
    *getDoubleElement(lengths, i, kk, 0, m, S) = length;
    *getDoubleElement(coeffRe, i, kk, 0, m, S) = choose(kept, f.re, 0.0);
    *getDoubleElement(coeffIm, i, kk, 0, m, S) = choose(kept, f.im, 0.0);

    const uint32_t n = b.rows;
    const uint32_t base = b.pointsUsed;
    uint16_t *path = b.point + base;
    path[0] = first;
    path[1] = second;
    path[2] = third;
    BatchRow &row = b.row[n];
    row.firstPoint = &f;
    row.resultRow = resultRow;
    row.base = base;
    row.points = count;
    row.openMiddles = count - 1;
    row.bound = 1;
    k.cell[n].firstDistance = a.distance;
    k.cell[n].firstBlocked = 0;
    // A path of two points has no middle segment 1; walkBatch's sum for
    // this form reads it as +0 (see there), and a path of three reads its
    // own length there once wave 1 has measured it.
    k.middleDistance[base + 1] = 0.0;
    const uint32_t q = k.waveRows;
    k.wave[q] = n;
    k.from[q] = f.position;
    k.to[q] = points[second].position;
    k.slot[q] = base;
    const uint32_t keep = open & (onePoint ^ 1u);
    b.rows = n + keep;
    b.pointsUsed = base + (keep ? count : 0);
    k.waveRows = q + keep;
}

// Step 4 of walkBatch for one cell: its products in the walk's order from
// the answers of steps 1 and 2 and its last segment's answer `last`; the
// first blocked segment or the first product that comes to 0 stops it.
// Out of line: the library calls it makes would otherwise crowd step 3's
// registers.
RAYEVAL_NOINLINE void cellProducts(const BatchRow &row, const PointData *points,
                                   const uint16_t *path, const double *middle, double sum,
                                   const SegmentAnswer &last, double *length, double *cellRe,
                                   double *cellIm)
{
    const PointData &p0 = *row.firstPoint;
    const uint32_t middles = row.points - 1;
    double re = p0.re, im = p0.im;
    double magnitude = p0.magnitude, angle = p0.angle;
    for (uint32_t s = 0; s < middles; ++s) {
        if (s == row.openMiddles) {
            // Middle segment s is blocked.
            *length = sum;
            *cellRe = 0.0;
            *cellIm = 0.0;
            return;
        }
        sum += middle[s];
        if (s != 0) {
            magnitude = factorMagnitude(re, im);
            angle = factorAngle(im / re);
        }
        const PointData &pb = points[path[s + 1]];
        polar_mul(&re, &im, magnitude, angle, halfTurn(re), pb.magnitude, pb.angle,
                  halfTurn(pb.re));
        if (re == 0.0 && im == 0.0) {
            *length = sum;
            *cellRe = re;
            *cellIm = im;
            return;
        }
    }
    *length = last.blocked ? sum : sum + last.distance;
    *cellRe = last.blocked ? 0.0 : re;
    *cellIm = last.blocked ? 0.0 : im;
}

// Walks the batch's rows for the group's entries into their cells, with
// the bits walkCell gives each cell, in steps over the whole batch:
// 1. (addBatchRow, as the rows come) the first segments, from the
//    entries' caches; a row none of whose cells gets past its first
//    segment with a coefficient that is not 0 needs no middle segment;
// 2. the middle segments wave by wave: segment s of every row still open,
//    screened in one call (screenSegments, 64 at a time, where the index
//    is built) and measured two at a time; a row's middle segments serve
//    all the group's entries;
// 3. every cell that needs no product written at once, with selects;
// 4. each other cell, as step 3 comes to it, walked in order from the
//    answers of 1 and 2 (cellProducts): the first blocked segment or the
//    first product that is 0 stops each, the lengths summed in the walk's
//    order.
// Screening a segment that the walk in order does not reach (after a
// product that came to 0, or after the first segment of a cell whose row
// another entry takes further) changes no answer: screening is a pure
// function of the segment and the boxes, and a cell uses only the answers
// before its stop.  A cell that ends blocked needs its products only to
// know whether one of them came to 0 before the block.  None can where
// every point of the path has a magnitude of at least 2^-7 (NaN has not)
// and the path has at most 64 points (the argument is beside
// screenAhead).  So such a cell is written as blocked with no product formed;
// any other blocked cell forms its products up to the block, stopping at
// a 0.  Products formed wave by wave over the listed cells (product 1 of
// each, then product 2, ...) were measured slower than the walk in order:
// the library calls do not overlap across cells, and the running values
// then go through memory.
//
// One: the rows came through addBatchRowOne (a group of one entry, every
// cell past its first segment, every path within the bound and of two or
// three points, wave 0 gathered as the rows came).
template <bool One>
void walkBatch(Walk &w, RowBatch &b, BatchWork &k, const EntryWalk *group, uint32_t groupSize,
               const uint32_t *entries, double *lengths, double *coeffRe, double *coeffIm,
               uint32_t M)
{
    const EvaluationRequest &r = *w.request;
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    const int32_t m = static_cast<int32_t>(M);
    const PointData *const points = w.points;

    // 2. Middle segments, wave s: segment s of every row still open (the
    // rows that addBatchRow listed, less those blocked or at their end).
    uint32_t rows = k.waveRows;
    for (uint32_t s = 0; rows != 0; ++s) {
        for (uint32_t q = One && s == 0 ? rows : 0; q < rows; ++q) {
            const BatchRow &row = b.row[k.wave[q]];
            const uint32_t at = row.base + s;
            k.from[q] = points[b.point[at]].position;
            k.to[q] = points[b.point[at + 1]].position;
            k.slot[q] = at;
        }
        screenBatch(w, k.from, k.to, rows, k.blocked);
        batchDistances(k.from, k.to, k.slot, rows, k.middleDistance);
        uint32_t still = 0;
        for (uint32_t q = 0; q < rows; ++q) {
            const uint32_t n = k.wave[q];
            BatchRow &row = b.row[n];
            // Without a branch: which segments are blocked is as good as
            // random.  A blocked one is the row's first (the row is in the
            // wave only while none before it is), so openMiddles, still
            // points - 1, becomes s.
            const uint32_t hit = k.blocked[q] != 0;
            row.openMiddles -= hit * (row.openMiddles - s);
            k.wave[still] = n;
            still += (hit ^ 1u) & static_cast<uint32_t>(s + 2 < row.points);
        }
        rows = still;
    }

    // 3. Every cell as the walk in order ends it where no product is
    // needed: blocked on its first segment (length +0, the bits the host's
    // zero fill holds and the walk in order leaves) or blocked later where
    // no product can come to 0 (see above); a row whose first coefficient
    // is 0, or none of whose cells gets past its first segment, or of one
    // point, never comes here (addBatchRow writes it).  Written with selects rather
    // than branches where they are as good as random; the cells that need
    // products go on to step 4 at once.  A middle length beyond the cell's
    // stop is added as +0, which leaves a sum of lengths as it is: a
    // length is a square root, never -0, and so is a sum of them.
    SegmentAnswer unreached;
    unreached.blocked = 1;
    unreached.distance = 0.0;
    if (One) {
        // The same cells for the rows of addBatchRowOne: one entry, no cell
        // blocked on its first segment, every row within the bound, at most
        // two middle segments.  The sum adds +0 for a middle segment past
        // the cell's stop or past the path's end (addBatchRowOne stores +0
        // for a path of two points), as the loop below does.
        const EntryWalk &e = group[0];
        const int32_t kk = static_cast<int32_t>(entries[0]);
        unreached.stamp = e.stamp;
        uint32_t open = 0;
        for (uint32_t n = 0; n < b.rows; ++n) {
            const BatchRow &row = b.row[n];
            const int32_t i = static_cast<int32_t>(row.resultRow);
            const uint16_t *path = b.point + row.base;
            const uint16_t last = path[row.points - 1];
            const double *middle = k.middleDistance + row.base;
            const uint32_t summed = row.openMiddles;
            const bool blockedMiddle = summed != row.points - 1;
            SegmentAnswer &slot = blockedMiddle ? unreached : e.ends[last].last;
            const SegmentAnswer &a =
                segment(w, slot, e.stamp, true, points[last].position, e.end);
            const double firstDistance = k.cell[n].firstDistance;
            const double sum = (firstDistance + choose(summed > 0, middle[0], 0.0)) +
                               choose(summed > 1, middle[1], 0.0);
            // Written as blocked in any case, and listed for its products
            // where it is not: a cell that gets them is written again.
            *getDoubleElement(lengths, i, kk, 0, m, S) = sum;
            *getDoubleElement(coeffRe, i, kk, 0, m, S) = 0.0;
            *getDoubleElement(coeffIm, i, kk, 0, m, S) = 0.0;
            k.wave[open] = n;
            open += static_cast<uint32_t>(!blockedMiddle) & static_cast<uint32_t>(a.blocked == 0);
        }
        // 4. The listed cells, each past all its segments (its last one's
        // answer is in the entry's cache, screened above).
        for (uint32_t q = 0; q < open; ++q) {
            const BatchRow &row = b.row[k.wave[q]];
            const int32_t i = static_cast<int32_t>(row.resultRow);
            const uint16_t *path = b.point + row.base;
            const uint16_t last = path[row.points - 1];
            cellProducts(row, points, path, k.middleDistance + row.base,
                         k.cell[k.wave[q]].firstDistance, e.ends[last].last,
                         getDoubleElement(lengths, i, kk, 0, m, S),
                         getDoubleElement(coeffRe, i, kk, 0, m, S),
                         getDoubleElement(coeffIm, i, kk, 0, m, S));
        }
        return;
    }
    for (uint32_t n = 0; n < b.rows; ++n) {
        const BatchRow &row = b.row[n];
        const int32_t i = static_cast<int32_t>(row.resultRow);
        const uint16_t last = b.point[row.base + row.points - 1];
        const double *lastPosition = points[last].position;
        const double *middle = k.middleDistance + row.base;
        const uint32_t middles = row.points - 1;
        const uint32_t summed = row.openMiddles;
        const bool blockedMiddle = row.openMiddles != middles;
        for (uint32_t j = 0; j < groupSize; ++j) {
            const uint32_t c = n * groupSize + j;
            const BatchCell &cell = k.cell[c];
            const EntryWalk &e = group[j];
            const int32_t kk = static_cast<int32_t>(entries[j]);
            double *length = getDoubleElement(lengths, i, kk, 0, m, S);
            // The last segment where the cell reaches it; else a blocked
            // answer that is never screened (its stamp is the entry's), so
            // that no segment is screened that no walk would screen.
            unreached.stamp = e.stamp;
            const bool reached = !cell.firstBlocked && !blockedMiddle;
            SegmentAnswer &slot = reached ? e.ends[w.keepEnds ? last : 0].last : unreached;
            const SegmentAnswer &a =
                segment(w, slot, e.stamp, w.keepEnds || !reached, lastPosition, e.end);
            const bool blocked = blockedMiddle || a.blocked;
            // A cell blocked on its first segment reads no length beyond
            // it (its row may not have been screened).
            const uint32_t cellSummed = cell.firstBlocked ? 0 : summed;
            double sum = cell.firstDistance;
            for (uint32_t s = 0; s < middles; ++s)
                sum += s < cellSummed ? middle[s] : 0.0;
            if (cell.firstBlocked || (row.bound && blocked)) {
                *length = cell.firstBlocked ? 0.0 : sum;
                *getDoubleElement(coeffRe, i, kk, 0, m, S) = 0.0;
                *getDoubleElement(coeffIm, i, kk, 0, m, S) = 0.0;
                continue;
            }
            // 4. A cell that needs its products, in the walk's order, on
            // the spot: its row's records and its last segment's answer
            // (`a`, reached since no middle segment before its stop is
            // blocked, or the products stop before it) are at hand, where
            // a list of such cells walked afterwards read them all again.
            cellProducts(row, points, b.point + row.base, middle, cell.firstDistance, a, length,
                         getDoubleElement(coeffRe, i, kk, 0, m, S),
                         getDoubleElement(coeffIm, i, kk, 0, m, S));
        }
    }
}

// Walks what the batch holds (the one-entry form where `one`: its rows came
// through addBatchRowOne) and empties it.
inline void flushBatch(bool one, Walk &w, RowBatch &b, BatchWork &k, const EntryWalk *group,
                       uint32_t groupSize, const uint32_t *entries, double *lengths,
                       double *coeffRe, double *coeffIm, uint32_t M)
{
    if (b.rows != 0) {
        if (one)
            walkBatch<true>(w, b, k, group, groupSize, entries, lengths, coeffRe, coeffIm, M);
        else
            walkBatch<false>(w, b, k, group, groupSize, entries, lengths, coeffRe, coeffIm, M);
    }
    b.rows = 0;
    b.pointsUsed = 0;
    k.waveRows = 0;
}

#if defined(__GNUC__)
#define RAYEVAL_PREFETCH(address) __builtin_prefetch(address)
#else
#define RAYEVAL_PREFETCH(address) ((void)0)
#endif

// Rows come in table order, but the points they name are anywhere: asks
// for the data of a row a few rows ahead (if it is admitted, and so its
// points were checked) while the current one is walked.
inline void prefetchRow(const Walk &w, const EntryWalk *group, uint32_t groupSize,
                        uint32_t sceneColumn, uint32_t row, uint32_t page, uint32_t tableColumns)
{
    const EvaluationRequest &r = *w.request;
    const uint16_t pathClass = getPathElement(r.paths, row, 0, page, r.rows, tableColumns, r.isEightBit);
    const uint16_t first = getPathElement(r.paths, row, 1, page, r.rows, tableColumns, r.isEightBit);
    if (!isAdmittedPath(pathClass, first, r.requestedClass))
        return;
    const uint32_t last = r.columns < 5 ? r.columns : 5;
    for (uint32_t l = 1; l < last; ++l) {
        const uint16_t point =
            getPathElement(r.paths, row, l, page, r.rows, tableColumns, r.isEightBit);
        if (point == 0)
            break;
        if (w.keepTerms) {
            RAYEVAL_PREFETCH(&w.points[point]);
        } else {
            RAYEVAL_PREFETCH(scenePosition(r, sceneColumn, point));
            RAYEVAL_PREFETCH(coefficientPart(r.coefficientsRe, r, sceneColumn, point));
        }
        if (w.keepEnds)
            for (uint32_t j = 0; j < groupSize; ++j)
                RAYEVAL_PREFETCH(&group[j].ends[point]);
    }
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

// Entries of one scene column walked together: the longest run of one
// scene column in the walking order, at most 64, and as many as the
// end-segment budget takes, at least one.
uint32_t groupLimit(const EvaluationRequest &r, const uint32_t *order, uint64_t endSlots)
{
    uint32_t longest = 0, run = 0;
    int32_t previous = 0;
    for (uint32_t t = 0; t < r.selectionCount; ++t) {
        const int32_t column = r.selection[order != 0 ? order[t] : t];
        run = t != 0 && column == previous ? run + 1 : 1;
        previous = column;
        if (run > longest)
            longest = run;
    }
    const uint64_t perEntry = endSlots * sizeof(EndSegments);
    uint64_t limit = kEndSegmentBytes / perEntry;
    if (limit > kGroupMax)
        limit = kGroupMax;
    if (limit > longest)
        limit = longest;
    if (limit < 1)
        limit = 1;
    return static_cast<uint32_t>(limit);
}

inline uint64_t roundUp16(uint64_t bytes)
{
    return (bytes + 15) & ~static_cast<uint64_t>(15);
}

void startWalk(Walk &w, const EvaluationRequest &r, uint32_t M, uint64_t memoryCap)
{
    w.request = &r;
    // The point data and the end segments are always taken (at most 4 MiB
    // each); then the index, and then the entry order, where they fit
    // under the cap.  Without the index the walk screens with the plain
    // scan, without the order it takes the entries as they come: the same
    // answers either way, only slower.  A handful of boxes is scanned
    // plainly: one kernel call a box is less than a walk through an index.
    // Block sizes are multiples of 16, for a host that aligns a block by
    // its size.
    // Kept by point number only where they are used again often enough to
    // pay for the table: point data when the rows name at least as many
    // points as there are, end segments when there are at least as many
    // rows (or the boxes make every screening dear).
    const uint64_t slots = pointSlots(r);
    const uint64_t named = static_cast<uint64_t>(M) * (r.columns - 1);
    w.keepTerms = named >= slots;
    w.keepEnds = r.obstacles.count > kPlainScanBoxes || M >= slots;
    // Screening ahead needs the point table (the magnitudes of the bound,
    // and the terms again for the products) and rows of two points or
    // more; it pays where screening is dear, with more boxes than are
    // scanned plainly (with one box it cost the 32-bit build about 10 % on
    // scene 1).  Where the batched walk runs, it screens ahead itself.
    w.screenAhead = w.keepTerms && r.obstacles.count > kPlainScanBoxes && r.columns > 2 &&
                    r.columns - 1 <= kAheadPoints;
    w.ahead = w.screenAhead;
    w.tallyCells = 0;
    w.tallyBlocked = 0;
    const uint64_t termSlots = w.keepTerms ? slots : 0;
    const uint64_t endSlots = w.keepEnds ? slots : 1;
    const uint64_t termsBytes = roundUp16(termSlots * sizeof(PointData));
    const uint64_t endsBudget = kEndSegmentBytes + roundUp16(endSlots * sizeof(EndSegments));
    const uint64_t indexBytes = obstacleIndexBytes(r.obstacles.count);
    w.useIndex = r.obstacles.count > kPlainScanBoxes &&
                 termsBytes + endsBudget + indexBytes <= memoryCap;
    const uint64_t orderBytes = roundUp16(static_cast<uint64_t>(r.selectionCount) * sizeof(uint32_t));
    const bool withOrder = termsBytes + endsBudget + (w.useIndex ? indexBytes : 0) + orderBytes <=
                           memoryCap;

    w.entryOrder = 0;
    if (withOrder) {
        w.entryOrder = static_cast<uint32_t *>(mxMalloc(static_cast<size_t>(orderBytes)));
        orderEntries(w.entryOrder, r.selection, r.selectionCount);
    }
    w.slots = static_cast<uint32_t>(endSlots);
    w.groupLimit = groupLimit(r, w.entryOrder, endSlots);
    const uint64_t endsBytes =
        roundUp16(static_cast<uint64_t>(w.groupLimit) * w.slots * sizeof(EndSegments));
    char *block = static_cast<char *>(mxCalloc(1, static_cast<size_t>(termsBytes + endsBytes)));
    w.block = block;
    w.points = reinterpret_cast<PointData *>(block);
    w.ends = reinterpret_cast<EndSegments *>(block + termsBytes);
    // Stamp 0 marks a slot that was never filled.
    w.columnStamp = 0;
    w.stamp = 0;
    if (w.useIndex)
        buildObstacleIndex(w.index, r.obstacles);
}

void endWalk(Walk &w)
{
    if (w.useIndex)
        freeObstacleIndex(w.index);
    mxFree(w.block);
    if (w.entryOrder != 0)
        mxFree(w.entryOrder);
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
    startWalk(w, r, M, memoryCap);
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    const int32_t m = static_cast<int32_t>(M);
    const uint32_t tableColumns = threeDimensional ? r.columns : 1;
    EntryWalk group[kGroupMax];
    const uint32_t groupMax = w.groupLimit;
    SegmentAnswer memo[kRowMemo];
    for (uint32_t j = 0; j < kRowMemo; ++j)
        memo[j].stamp = 0;
    RowBatch batch;
    BatchWork work;
    // The batched walk where the flat screen is built, whose screenSegments
    // takes a batch at once, and the point table is kept (the batch reads
    // the points' terms from it).  Elsewhere the walk in order: without
    // boxes or with a plain scan a batch saves nothing, and with the tree
    // (the cities, the box sweep above 32 boxes) the batched walk measured
    // about 10 % slower.
    const bool batched = w.keepTerms && w.useIndex && w.index.flat;
    // Each scene column's points loaded at once (fillColumn) where the rows
    // name at least four times as many points as there are.
    const bool fillColumns =
        static_cast<uint64_t>(M) * (r.columns - 1) >= 4 * static_cast<uint64_t>(w.slots);

    // Groups of entries of one scene column (consecutive in the order),
    // each walked row by row: a row's middle segments are screened once for
    // all of them.  In a three-dimensional table they share the page too.
    uint32_t t = 0;
    while (t < r.selectionCount) {
        const uint32_t k0 = w.entryOrder != 0 ? w.entryOrder[t] : t;
        const uint32_t sceneColumn = static_cast<uint32_t>(r.selection[k0] - 1);
        ++w.columnStamp;
        uint32_t groupSize = 0;
        uint32_t entries[kGroupMax];
        while (t < r.selectionCount && groupSize < groupMax) {
            const uint32_t k = w.entryOrder != 0 ? w.entryOrder[t] : t;
            if (static_cast<uint32_t>(r.selection[k] - 1) != sceneColumn)
                break;
            const int32_t kk = static_cast<int32_t>(k);
            EntryWalk &e = group[groupSize];
            e.start = getDoubleElement(r.starts, 0, kk, 0, 3, S);
            e.end = getDoubleElement(r.ends, 0, kk, 0, 3, S);
            e.ends = w.ends + static_cast<size_t>(groupSize) * w.slots;
            e.stamp = ++w.stamp;
            entries[groupSize++] = k;
            ++t;
        }
        const uint32_t page = threeDimensional ? sceneColumn : 0;
        // The batched walk's tables where they are small stay in the cache
        // and need no prefetching.
        const bool prefetch =
            !batched || static_cast<uint64_t>(w.slots) *
                                (sizeof(PointData) + groupSize * sizeof(EndSegments)) >
                            kPrefetchBytes;
        // A group of one entry where every path has at most three points and
        // every point of the column is within the bound takes its rows
        // through addBatchRowOne.
        const bool filled = batched && fillColumns;
        const bool bound = filled && fillColumn(w, sceneColumn);
        if (filled)
            for (uint32_t j = 0; j < groupSize; ++j)
                fillEnds(w, group[j]);
        const bool one = bound && groupSize == 1 && r.columns <= 4;
        // Rows of up to kAheadPoints points go to the batched walk where it
        // runs; the others are walked in order, cell by cell.  Each row's
        // cells are its own, so the order in which rows are finished
        // changes nothing; the batch is finished before the group's caches
        // change hands.
        const uint32_t batchRows =
            kBatchCells / groupSize < kBatchRows ? kBatchCells / groupSize : kBatchRows;
        batch.rows = 0;
        batch.pointsUsed = 0;
        work.waveRows = 0;
        uint32_t i = 0;
        for (uint32_t row = 0; row < r.rows; ++row) {
            const uint16_t pathClass =
                getPathElement(r.paths, row, 0, page, r.rows, tableColumns, r.isEightBit);
            const uint16_t firstPoint =
                getPathElement(r.paths, row, 1, page, r.rows, tableColumns, r.isEightBit);
            if (prefetch && row + kPrefetchRows < r.rows)
                prefetchRow(w, group, groupSize, sceneColumn, row + kPrefetchRows, page,
                            tableColumns);
            if (!isAdmittedPath(pathClass, firstPoint, r.requestedClass))
                continue;
            const uint32_t resultRow = i++;
            if (one) {
                // The first point's data and end segments of a row a few
                // rows ahead: those two lines are where the intake waits.
                if (row + kPrefetchRows < r.rows) {
                    const uint16_t ahead = getPathElement(r.paths, row + kPrefetchRows, 1, page,
                                                          r.rows, tableColumns, r.isEightBit);
                    RAYEVAL_PREFETCH(&w.points[ahead]);
                    RAYEVAL_PREFETCH(&group[0].ends[ahead]);
                }
                if (batch.rows == batchRows || batch.pointsUsed + kAheadPoints > kBatchPoints)
                    flushBatch(true, w, batch, work, group, groupSize, entries, lengths, coeffRe,
                               coeffIm, M);
                addBatchRowOne(w, batch, work, group[0], firstPoint, row, page, tableColumns,
                               resultRow, entries[0], lengths, coeffRe, coeffIm, M);
                continue;
            }
            if (batched) {
                if (batch.rows == batchRows || batch.pointsUsed + kAheadPoints > kBatchPoints)
                    flushBatch(false, w, batch, work, group, groupSize, entries, lengths,
                               coeffRe, coeffIm, M);
                if (addBatchRow(w, batch, work, group, groupSize, sceneColumn, row, page,
                                tableColumns, resultRow, entries, lengths, coeffRe, coeffIm, M))
                    continue;
            }
            const uint32_t rowStamp = ++w.stamp;
            const int32_t ii = static_cast<int32_t>(resultRow);
            for (uint32_t j = 0; j < groupSize; ++j) {
                const int32_t kk = static_cast<int32_t>(entries[j]);
                double *length = getDoubleElement(lengths, ii, kk, 0, m, S);
                double *cellRe = getDoubleElement(coeffRe, ii, kk, 0, m, S);
                double *cellIm = getDoubleElement(coeffIm, ii, kk, 0, m, S);
                if (w.screenAhead)
                    walkCell<true>(w, group[j], memo, rowStamp, sceneColumn, row, page,
                                   tableColumns, length, cellRe, cellIm);
                else
                    walkCell<false>(w, group[j], memo, rowStamp, sceneColumn, row, page,
                                    tableColumns, length, cellRe, cellIm);
            }
        }
        flushBatch(one, w, batch, work, group, groupSize, entries, lengths, coeffRe, coeffIm, M);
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
