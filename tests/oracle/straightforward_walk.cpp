// The straightforward walk, kept as the oracle of the accelerated one: the
// walks of the module's first version, unchanged but for their namespace;
// the results are created as the module creates them.
#include "straightforward_walk.h"

#include "general.h"

namespace straightforward {

void get_lencoeff(mxArray **lengths, mxArray **coefficients, const EvaluationRequest &request)
{
    const ResultPlanes p = createResults(lengths, coefficients, request);
    if (request.isThreeDimensional)
        straightforward::get_lencoeff_all_all(p.lengths, p.coeffRe, p.coeffIm, p.M, request);
    else
        straightforward::get_lencoeff_one_all(p.lengths, p.coeffRe, p.coeffIm, p.M, request);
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

static inline bool isZeroCoefficient(const double *re, const double *im)
{
    return *re == 0.0 && *im == 0.0;
}

// Walks one admitted row for selection entry k into one result cell: first
// segment from the entry's start point to p1, middle segments between the
// path points, last segment to the entry's end point.  Each segment is
// screened before it is measured; a blocked segment or a zero running
// coefficient stops the path with what the cells hold at that moment.
// tableColumns and page address the table (1 and 0 for a two-dimensional
// table); r.columns bounds the path.
static inline void walkPath(const EvaluationRequest &r, uint32_t row, uint32_t page,
                            uint32_t tableColumns, uint32_t k, double *length, double *re,
                            double *im)
{
    const ObstacleSet &obstacles = r.obstacles;
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    const uint32_t sceneColumn = static_cast<uint32_t>(r.selection[k] - 1);
    const double *start = getDoubleElement(r.starts, 0, static_cast<int32_t>(k), 0, 3, S);
    const double *end = getDoubleElement(r.ends, 0, static_cast<int32_t>(k), 0, 3, S);

    const uint16_t first =
        getPathElement(r.paths, row, 1, page, r.rows, tableColumns, r.isEightBit);
    const double *from = scenePosition(r, sceneColumn, first);
    if (checkObstacles(start, from, obstacles.xIntervals, obstacles.yIntervals,
                       obstacles.zIntervals, obstacles.count)) {
        *re = 0.0;
        *im = 0.0;
        return;
    }
    *length = calcDistance(start, from);
    *re = *coefficientPart(r.coefficientsRe, r, sceneColumn, first);
    if (r.coefficientsIm != 0)
        *im = *coefficientPart(r.coefficientsIm, r, sceneColumn, first);
    if (isZeroCoefficient(re, im))
        return;

    // `from` always holds the position of the point reached last, so when
    // the loop ends at a 0 entry or at the last column it is the last point.
    for (uint32_t l = 2; l < r.columns; ++l) {
        const uint16_t current =
            getPathElement(r.paths, row, l, page, r.rows, tableColumns, r.isEightBit);
        if (current == 0)
            break;
        const double *to = scenePosition(r, sceneColumn, current);
        if (checkObstacles(from, to, obstacles.xIntervals, obstacles.yIntervals,
                           obstacles.zIntervals, obstacles.count)) {
            *re = 0.0;
            *im = 0.0;
            return;
        }
        *length += calcDistance(from, to);
        const double bRe = *coefficientPart(r.coefficientsRe, r, sceneColumn, current);
        const double bIm = r.coefficientsIm != 0
                               ? *coefficientPart(r.coefficientsIm, r, sceneColumn, current)
                               : 0.0;
        complex_mul(re, im, *re, *im, bRe, bIm);
        if (isZeroCoefficient(re, im))
            return;
        from = to;
    }

    if (checkObstacles(from, end, obstacles.xIntervals, obstacles.yIntervals,
                       obstacles.zIntervals, obstacles.count)) {
        *re = 0.0;
        *im = 0.0;
        return;
    }
    *length += calcDistance(from, end);
}

void get_lencoeff_one_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request)
{
    // A local copy: the screening writes pointers through the obstacle
    // lists, and the compiler cannot otherwise tell that those stores leave
    // the request's own pointers alone.
    const EvaluationRequest r = request;
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    uint32_t i = 0;
    for (uint32_t row = 0; row < r.rows; ++row) {
        const uint16_t pathClass = getPathElement(r.paths, row, 0, 0, r.rows, 1, r.isEightBit);
        const uint16_t firstPoint = getPathElement(r.paths, row, 1, 0, r.rows, 1, r.isEightBit);
        if (!isAdmittedPath(pathClass, firstPoint, r.requestedClass))
            continue;
        for (uint32_t k = 0; k < r.selectionCount; ++k) {
            const int32_t ii = static_cast<int32_t>(i), kk = static_cast<int32_t>(k);
            const int32_t m = static_cast<int32_t>(M);
            walkPath(r, row, 0, 1, k, getDoubleElement(lengths, ii, kk, 0, m, S),
                     getDoubleElement(coeffRe, ii, kk, 0, m, S),
                     getDoubleElement(coeffIm, ii, kk, 0, m, S));
        }
        ++i;
    }
}

void get_lencoeff_all_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request)
{
    const EvaluationRequest r = request;
    const int32_t S = static_cast<int32_t>(r.selectionCount);
    for (uint32_t k = 0; k < r.selectionCount; ++k) {
        const uint32_t page = static_cast<uint32_t>(r.selection[k] - 1);
        uint32_t i = 0;
        for (uint32_t row = 0; row < r.rows; ++row) {
            const uint16_t pathClass =
                getPathElement(r.paths, row, 0, page, r.rows, r.columns, r.isEightBit);
            const uint16_t firstPoint =
                getPathElement(r.paths, row, 1, page, r.rows, r.columns, r.isEightBit);
            if (!isAdmittedPath(pathClass, firstPoint, r.requestedClass))
                continue;
            const int32_t ii = static_cast<int32_t>(i), kk = static_cast<int32_t>(k);
            const int32_t m = static_cast<int32_t>(M);
            walkPath(r, row, page, r.columns, k, getDoubleElement(lengths, ii, kk, 0, m, S),
                     getDoubleElement(coeffRe, ii, kk, 0, m, S),
                     getDoubleElement(coeffIm, ii, kk, 0, m, S));
            ++i;
        }
    }
}

} // namespace straightforward
