// Path evaluation: the path table, the evaluation request, result creation,
// obstacle screening and the two path walks.  Everything here works on raw
// arrays borrowed from the host's argument arrays; only the two results are
// created, through the host's array interface.
#ifndef RAYEVAL_EVALUATION_H
#define RAYEVAL_EVALUATION_H

#include <stdint.h>

#include "matrix.h"

// The boxes that block path segments.  Entry i of the three lists together
// is box i; each entry refers to an axis interval (two doubles) inside the
// caller's obstacle arrays.  Screening permutes the lists, never the values.
struct ObstacleSet {
    uint32_t count;
    const double **xIntervals;
    const double **yIntervals;
    const double **zIntervals;
};

// Everything the dispatcher needs, unpacked from the call's arguments.
// Every pointer borrows from the host's argument arrays (the obstacle lists
// from storage the entry point took from the host).
struct EvaluationRequest {
    const void *paths;            // path table, uint8 or uint16, column-major
    uint32_t rows;                // candidate paths per page
    uint32_t columns;             // class column + at most columns-1 points
    bool isThreeDimensional;      // page v-1 serves scene column v
    bool isEightBit;              // element width: 8 or 16 bits
    uint32_t pointCount;          // O: scene points
    const double *positions;      // 3 x V x O
    const double *coefficientsRe; // O x V
    const double *coefficientsIm; // O x V, or null for a real scene
    const double *starts;         // 3 x S
    const double *ends;           // 3 x S
    uint8_t requestedClass;       // evaluated besides class 0
    uint32_t sceneColumnCount;    // V
    uint32_t selectionCount;      // S
    const int32_t *selection;     // S one-based scene column numbers
    ObstacleSet obstacles;
};

// Element (row, column, page) of the path table, widened without sign.  A
// two-dimensional table is read with page 0 and columns 1.
static inline uint16_t getPathElement(const void *paths, uint32_t row, uint32_t column,
                                      uint32_t page, uint32_t rows, uint32_t columns,
                                      bool isEightBit)
{
    const uint32_t n = row + rows * (column + columns * page);
    if (isEightBit)
        return static_cast<const uint8_t *>(paths)[n];
    return static_cast<const uint16_t *>(paths)[n];
}

// The admission rule: a row is evaluated when its class is 0 or the
// requested one and it visits at least one scene point.
static inline bool isAdmittedPath(uint16_t pathClass, uint16_t firstPoint, uint8_t requestedClass)
{
    return (pathClass == requestedClass || pathClass == 0) && firstPoint != 0;
}

// Swaps the references held by two list slots.
static inline void exchange(const double **a, const double **b)
{
    const double *t = *a;
    *a = *b;
    *b = t;
}

// Does the segment from p to q meet any box of the set?  Boxes are tested
// in list order; the first box met moves to the front, so that the next
// screening tests it first.
bool checkObstacles(const double *p, const double *q, const double **xIntervals,
                    const double **yIntervals, const double **zIntervals, uint32_t count);

// Length results: admitted-row count (or, three-dimensional, the largest
// admitted count of any selected page) x S, real, zero-filled.
mxArray *get_plength_mxArray_one_all(const void *paths, uint32_t rows, bool isEightBit,
                                     uint8_t requestedClass, uint32_t selectionCount);
mxArray *get_plength_mxArray_all_all(const void *paths, uint32_t rows, uint32_t columns,
                                     bool isEightBit, uint8_t requestedClass,
                                     const int32_t *selection, uint32_t selectionCount);
// Coefficient result: complex, zero-filled, shaped like the length result.
mxArray *get_coeff_mxArray(const mxArray *lengths);

// What a walk writes into: the length result's data, the coefficient
// result's two planes, and M.
struct ResultPlanes {
    double *lengths;
    double *coeffRe;
    double *coeffIm;
    uint32_t M;
};

// The dispatcher's steps before any walk: the length result by the sizing
// that fits the table, then the coefficient result shaped like it, both
// stored through the references.
ResultPlanes createResults(mxArray **lengths, mxArray **coefficients,
                           const EvaluationRequest &request);

// Creates both results (stored through the two references before any path
// is walked) and fills them by the walk that fits the table.
void get_lencoeff(mxArray **lengths, mxArray **coefficients, const EvaluationRequest &request);

// The walks: lengths, coefficient planes and M of the results, then the
// request.  _one_all serves a two-dimensional table, _all_all a
// three-dimensional one.
void get_lencoeff_one_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request);
void get_lencoeff_all_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request);

// Working memory of one walk, besides the results: taken from the host and
// handed back before the walk returns.  64 * min(O + 1, 65536) bytes for the
// points' data (position, coefficient, polar terms) and 32 * min(O + 1,
// 65536) bytes of end segments for each entry walked together with others
// of its scene column (the longest run of one column, at most 64 entries
// and 4 MiB in all), each only where the rows use them often enough;
// 4 * S bytes for the entry order; obstacleIndexBytes(N) for the box index
// (more than four boxes).  The index, and then the entry order, are left
// out where they would pass the cap, which the rest (at most 8 MiB) always
// fits.  The batched walk's arrays, about 30 KiB, are on the stack.
static const uint64_t kWalkMemoryCap = 256u * 1024u * 1024u;

// Both walks: a two- or three-dimensional table, with a given cap on the
// working memory.  The results are the same for every cap.
void walkTable(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
               const EvaluationRequest &request, bool threeDimensional, uint64_t memoryCap);

#endif // RAYEVAL_EVALUATION_H
