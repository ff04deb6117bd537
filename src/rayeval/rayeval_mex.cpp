// Gateway of rayeval:
//
//   [lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection [, obstacles])
//
// Unpacks the arguments into an evaluation request, builds the obstacle set
// and runs the evaluation.  Every limit the evaluation relies on is tested
// here, where the argument is read: a module that reads outside the arrays
// it was handed takes the whole host session down with it, so bad input is
// reported through the host's error call instead.
//
// The host's error call does not return; it may leave by longjmp or by
// unwinding, so nothing alive in this file has a destructor.  In case a
// host's declaration of it lacks noreturn, every report is followed by a
// return all the same.
#include <stdint.h>

#include "evaluation.h"
#include "mex.h"
#include "mexmessage.h"

namespace {

// Linear indices are formed in signed 32-bit arithmetic by the evaluation.
const uint64_t kIndexLimit = 2147483647u;
const uint64_t kCountLimit = 4294967295u;

bool reject(const MexMessage &m)
{
    mexErrMsgTxt(m.text);
    return false;
}

void startArgument(MexMessage &m, int number, const char *name)
{
    msgStart(m);
    msgPut(m, MEX_MESSAGE_PREFIX("rayeval") "argument ");
    msgPutUnsigned(m, static_cast<uint64_t>(number));
    msgPut(m, " (");
    msgPut(m, name);
    msgPut(m, ")");
}

void startField(MexMessage &m, int number, const char *name, const char *field)
{
    startArgument(m, number, name);
    msgPut(m, " field \"");
    msgPut(m, field);
    msgPut(m, "\"");
}

// "<prefix> must <expected>; got <class> of size <dims>."
bool rejectArray(MexMessage &m, const char *expected, const mxArray *a)
{
    msgPut(m, " must ");
    msgPut(m, expected);
    msgPut(m, "; got ");
    msgPutArray(m, a);
    msgPut(m, ".");
    return reject(m);
}

// "<prefix> must hold at least <what> = <need> values<detail>; got <have>."
bool rejectSize(MexMessage &m, const char *what, uint64_t need, uint64_t have)
{
    msgPut(m, " must hold at least ");
    msgPut(m, what);
    msgPut(m, " = ");
    msgPutUnsigned(m, need);
    msgPut(m, " values; got ");
    msgPutUnsigned(m, have);
    msgPut(m, ".");
    return reject(m);
}

bool isRealDouble(const mxArray *a)
{
    return mxIsDouble(a) && !mxIsComplex(a);
}

uint64_t elementCount(const mxArray *a)
{
    return static_cast<uint64_t>(mxGetNumberOfElements(a));
}

// A structure argument with at least one element; its element 0 is read.
bool readStruct(const mxArray *a, int number, const char *name)
{
    MexMessage m;
    startArgument(m, number, name);
    if (!mxIsStruct(a))
        return rejectArray(m, "be a struct", a);
    if (elementCount(a) == 0)
        return rejectArray(m, "be a struct with at least one element", a);
    return true;
}

bool readField(const mxArray *s, int number, const char *name, const char *field,
               const mxArray **value)
{
    *value = mxGetField(s, 0, field);
    if (*value != 0)
        return true;
    MexMessage m;
    startArgument(m, number, name);
    msgPut(m, " must have a field \"");
    msgPut(m, field);
    msgPut(m, "\"; got a struct without it.");
    return reject(m);
}

// Count conversion of an "O" field: its first double, truncated toward zero.
// A value that is negative, not a number, or 2^32 and above names no count
// and is rejected; the conversion leaves the rounding mode alone.
bool readCount(const mxArray *s, int number, const char *name, uint32_t *count)
{
    const mxArray *field;
    if (!readField(s, number, name, "O", &field))
        return false;
    MexMessage m;
    startField(m, number, name, "O");
    if (!isRealDouble(field) || elementCount(field) == 0)
        return rejectArray(m, "be a non-empty real double", field);
    const double d = mxGetPr(field)[0];
    if (!(d >= 0.0 && d < 4294967296.0)) {
        msgPut(m, " must be a count in 0..4294967295; got ");
        msgPutDouble(m, d);
        msgPut(m, ".");
        return reject(m);
    }
    *count = truncToU32(d);
    return true;
}

// Argument 1: the path table's shape.  Only pages a selection entry names
// are addressed in a three-dimensional table; a table of four or more
// dimensions is the two-dimensional table of its first two.
bool readPathShape(const mxArray *a, EvaluationRequest &request, uint64_t *pages)
{
    const uint64_t ndim = static_cast<uint64_t>(mxGetNumberOfDimensions(a));
    const mwSize *dims = mxGetDimensions(a);
    const uint64_t rows = ndim >= 1 ? static_cast<uint64_t>(dims[0]) : 1;
    const uint64_t columns = ndim >= 2 ? static_cast<uint64_t>(dims[1]) : 1;
    *pages = ndim == 3 ? static_cast<uint64_t>(dims[2]) : 1;
    uint64_t addressed = 0;
    const bool tooLarge = rows > kCountLimit || columns > kCountLimit || *pages > kCountLimit ||
                          __builtin_mul_overflow(rows, columns, &addressed) ||
                          __builtin_mul_overflow(addressed, *pages, &addressed) ||
                          addressed > kIndexLimit;
    MexMessage m;
    startArgument(m, 1, "paths");
    if (tooLarge)
        return rejectArray(m, "have dimensions below 2^32 and at most 2147483647 elements", a);
    if (ndim != 3 && elementCount(a) < rows * columns) {
        // Four or more dimensions, one of the later ones 0: no elements.
        msgPut(m, " must hold rows*columns = ");
        msgPutUnsigned(m, rows * columns);
        msgPut(m, " elements; got ");
        msgPutUnsigned(m, elementCount(a));
        msgPut(m, ".");
        return reject(m);
    }
    request.paths = mxGetData(a);
    request.rows = static_cast<uint32_t>(rows);
    request.columns = static_cast<uint32_t>(columns);
    request.isThreeDimensional = ndim == 3;
    return true;
}

// Argument 2: "O", "positions" and "coefficients" of the scene's element 0.
bool readScene(const mxArray *scene, EvaluationRequest &request)
{
    if (!readStruct(scene, 2, "scene"))
        return false;
    uint32_t pointCount;
    if (!readCount(scene, 2, "scene", &pointCount))
        return false;
    const mxArray *positions;
    const mxArray *coefficients;
    if (!readField(scene, 2, "scene", "positions", &positions))
        return false;
    MexMessage m;
    startField(m, 2, "scene", "positions");
    if (!isRealDouble(positions))
        return rejectArray(m, "be a real double", positions);
    if (!readField(scene, 2, "scene", "coefficients", &coefficients))
        return false;
    startField(m, 2, "scene", "coefficients");
    if (!mxIsDouble(coefficients))
        return rejectArray(m, "be a double", coefficients);
    const uint64_t rows = static_cast<uint64_t>(mxGetM(coefficients));
    const uint64_t columns = static_cast<uint64_t>(mxGetN(coefficients));
    if (rows != pointCount) {
        msgPut(m, " must have O = ");
        msgPutUnsigned(m, pointCount);
        msgPut(m, " rows; got ");
        msgPutUnsigned(m, rows);
        msgPut(m, ".");
        return reject(m);
    }
    // 3*V*O positions, addressed with signed 32-bit indices.
    uint64_t cells = 0;
    if (columns > kCountLimit || __builtin_mul_overflow(columns, rows, &cells) ||
        cells > kIndexLimit / 3) {
        msgPut(m, " must have at most 715827882 elements; got ");
        msgPutUnsigned(m, rows);
        msgPut(m, " rows and ");
        msgPutUnsigned(m, columns);
        msgPut(m, " columns.");
        return reject(m);
    }
    startField(m, 2, "scene", "positions");
    if (elementCount(positions) < 3 * cells)
        return rejectSize(m, "3*V*O", 3 * cells, elementCount(positions));
    request.pointCount = pointCount;
    request.positions = mxGetPr(positions);
    request.coefficientsRe = mxGetPr(coefficients);
    request.coefficientsIm = mxGetPi(coefficients);
    request.sceneColumnCount = static_cast<uint32_t>(columns);
    return true;
}

bool readPoints(const mxArray *a, int number, const char *name, const double **points)
{
    if (!isRealDouble(a)) {
        MexMessage m;
        startArgument(m, number, name);
        return rejectArray(m, "be a real double", a);
    }
    *points = mxGetPr(a);
    return true;
}

// Argument 5: a uint8 array gives its first byte; any other real numeric
// scalar gives its value, which must be a whole number 0..255.
bool readClass(const mxArray *a, uint8_t *requestedClass)
{
    MexMessage m;
    startArgument(m, 5, "class");
    const char *expected = "be a non-empty uint8 or a real numeric scalar";
    if (mxIsUint8(a)) {
        if (elementCount(a) == 0)
            return rejectArray(m, expected, a);
        *requestedClass = static_cast<const uint8_t *>(mxGetData(a))[0];
        return true;
    }
    if (!mxIsNumeric(a) || mxIsComplex(a) || elementCount(a) != 1)
        return rejectArray(m, expected, a);
    const void *data = mxGetData(a);
    double d = 0.0;   // floating-point classes
    int64_t i = 0;    // signed integer classes
    uint64_t u = 0;   // unsigned integer classes
    int kind = 1;     // 0 floating, 1 signed, 2 unsigned
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: d = *static_cast<const double *>(data); kind = 0; break;
    case mxSINGLE_CLASS: d = *static_cast<const float *>(data); kind = 0; break;
    case mxINT8_CLASS: i = *static_cast<const int8_t *>(data); break;
    case mxINT16_CLASS: i = *static_cast<const int16_t *>(data); break;
    case mxINT32_CLASS: i = *static_cast<const int32_t *>(data); break;
    case mxINT64_CLASS: i = *static_cast<const int64_t *>(data); break;
    case mxUINT16_CLASS: u = *static_cast<const uint16_t *>(data); kind = 2; break;
    case mxUINT32_CLASS: u = *static_cast<const uint32_t *>(data); kind = 2; break;
    case mxUINT64_CLASS: u = *static_cast<const uint64_t *>(data); kind = 2; break;
    default: return rejectArray(m, expected, a);
    }
    bool whole;
    if (kind == 0) {
        whole = d >= 0.0 && d <= 255.0 && static_cast<double>(truncToU32(d)) == d;
        if (whole)
            *requestedClass = static_cast<uint8_t>(truncToU32(d));
    } else if (kind == 1) {
        whole = i >= 0 && i <= 255;
        *requestedClass = static_cast<uint8_t>(i);
    } else {
        whole = u <= 255;
        *requestedClass = static_cast<uint8_t>(u);
    }
    if (whole)
        return true;
    msgPut(m, " must be a whole number in 0..255; got ");
    if (kind == 0)
        msgPutDouble(m, d);
    else if (kind == 1)
        msgPutSigned(m, i);
    else
        msgPutUnsigned(m, u);
    msgPut(m, ".");
    return reject(m);
}

// Arguments 3 and 4: the points are read by linear index, point k at 3k.
// Two layouts say so unmistakably: 3 x S (a point per column; trailing
// dimensions count as columns, as they do for the selection), and a vector
// of exactly 3*S values.  Anything else cannot be a list of S points laid
// out that way: above all S x 3, a point per row, whose values would be
// read across the points.  A 3 x 3 array for S = 3 is taken as 3 x S.
bool checkPointLayout(const mxArray *a, int number, const char *name, uint64_t count)
{
    const uint64_t rows = static_cast<uint64_t>(mxGetM(a));
    const uint64_t columns = static_cast<uint64_t>(mxGetN(a));
    const uint64_t values = elementCount(a);
    const bool pointPerColumn = rows == 3 && columns == count;
    const bool vector = (rows == 1 || columns == 1) && values == 3 * count;
    if (pointPerColumn || vector || (count == 0 && values == 0))
        return true;
    MexMessage m;
    startArgument(m, number, name);
    msgPut(m, " must be 3 x S = 3 x ");
    msgPutUnsigned(m, count);
    if (rows == count && columns == 3 && mxGetNumberOfDimensions(a) == 2) {
        msgPut(m, ", a point per column; got ");
        msgPutArray(m, a);
        msgPut(m, ", a point per row: pass its transpose.");
        return reject(m);
    }
    msgPut(m, " or a vector of 3*S = ");
    msgPutUnsigned(m, 3 * count);
    msgPut(m, " values; got ");
    msgPutArray(m, a);
    msgPut(m, ".");
    return reject(m);
}

// Argument 6: a 1 x S row; S is its column count.  With the selection
// known, the start and end points can be sized and every entry tested
// against the scene columns and, for a three-dimensional table, against
// the pages.  A selection of several rows is refused: S counts columns, so
// only its first row would be evaluated (a column of entries would give the
// first entry alone).
bool readSelection(const mxArray *a, const mxArray *starts, const mxArray *ends,
                   uint64_t pages, EvaluationRequest &request)
{
    MexMessage m;
    startArgument(m, 6, "selection");
    if (!mxIsInt32(a))
        return rejectArray(m, "be int32", a);
    if (static_cast<uint64_t>(mxGetM(a)) > 1)
        return rejectArray(m, "be a 1 x S row of scene column numbers", a);
    const uint64_t count = static_cast<uint64_t>(mxGetN(a));
    if (count > kIndexLimit / 3)
        return rejectArray(m, "have at most 715827882 columns", a);
    if (elementCount(a) < count) {
        // 0 x S: S columns but no entries.
        msgPut(m, " must hold an entry for each of its S = ");
        msgPutUnsigned(m, count);
        msgPut(m, " columns; got ");
        msgPutArray(m, a);
        msgPut(m, ".");
        return reject(m);
    }
    if (!checkPointLayout(starts, 3, "starts", count) || !checkPointLayout(ends, 4, "ends", count))
        return false;
    const int32_t *selection = static_cast<const int32_t *>(count != 0 ? mxGetData(a) : 0);
    for (uint64_t k = 0; k < count; ++k) {
        const int32_t v = selection[k];
        const bool column = v >= 1 && static_cast<uint32_t>(v) <= request.sceneColumnCount;
        const bool page = !request.isThreeDimensional || static_cast<uint64_t>(v) <= pages;
        if (column && page)
            continue;
        startArgument(m, 6, "selection");
        msgPut(m, " entry ");
        msgPutUnsigned(m, k + 1);
        if (!column) {
            msgPut(m, " must be a scene column in 1..");
            msgPutUnsigned(m, request.sceneColumnCount);
        } else {
            msgPut(m, " must be a page of the path table in 1..");
            msgPutUnsigned(m, pages);
        }
        msgPut(m, "; got ");
        msgPutSigned(m, v);
        msgPut(m, ".");
        return reject(m);
    }
    request.selectionCount = static_cast<uint32_t>(count);
    request.selection = selection;
    return true;
}

// One obstacle axis: three values per box, of which the third is not read.
bool readAxis(const mxArray *obstacles, const char *axis, uint32_t count, const double **data)
{
    const mxArray *field;
    if (!readField(obstacles, 7, "obstacles", axis, &field))
        return false;
    MexMessage m;
    startField(m, 7, "obstacles", axis);
    if (!isRealDouble(field))
        return rejectArray(m, "be a real double", field);
    const uint64_t need = count == 0 ? 0 : 3 * static_cast<uint64_t>(count) - 1;
    if (elementCount(field) < need)
        return rejectSize(m, "3*N-1", need, elementCount(field));
    *data = mxGetPr(field);
    return true;
}

// Argument 7: the boxes.  Entry i of each list refers to the interval at
// 3i of that axis's data.
bool readObstacles(const mxArray *obstacles, ObstacleSet &set)
{
    if (!readStruct(obstacles, 7, "obstacles"))
        return false;
    uint32_t count;
    if (!readCount(obstacles, 7, "obstacles", &count))
        return false;
    const double *x;
    const double *y;
    const double *z;
    if (!readAxis(obstacles, "x", count, &x) || !readAxis(obstacles, "y", count, &y) ||
        !readAxis(obstacles, "z", count, &z))
        return false;
    set.xIntervals = static_cast<const double **>(mxCalloc(count, sizeof(const double *)));
    set.yIntervals = static_cast<const double **>(mxCalloc(count, sizeof(const double *)));
    set.zIntervals = static_cast<const double **>(mxCalloc(count, sizeof(const double *)));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 3 * static_cast<size_t>(i);
        set.xIntervals[i] = x + at;
        set.yIntervals[i] = y + at;
        set.zIntervals[i] = z + at;
    }
    set.count = count;
    return true;
}

// The scene point numbers, read as the walks read them: admitted rows only,
// from column 1 up to the first 0, and in a three-dimensional table only
// the pages the selection names.  Also bounds the results (M x S cells,
// addressed with signed 32-bit indices).
bool checkPathPoints(const EvaluationRequest &r)
{
    // Without a selection entry no path is walked and no point is read.
    if (r.selectionCount == 0)
        return true;
    const uint32_t walks = r.isThreeDimensional ? r.selectionCount : 1;
    const uint32_t columnsForIndex = r.isThreeDimensional ? r.columns : 1;
    uint64_t resultRows = 0;
    for (uint32_t k = 0; k < walks; ++k) {
        const uint32_t page = r.isThreeDimensional ? static_cast<uint32_t>(r.selection[k] - 1) : 0;
        uint64_t admitted = 0;
        for (uint32_t row = 0; row < r.rows; ++row) {
            const uint16_t pathClass =
                getPathElement(r.paths, row, 0, page, r.rows, columnsForIndex, r.isEightBit);
            const uint16_t first =
                getPathElement(r.paths, row, 1, page, r.rows, columnsForIndex, r.isEightBit);
            if (!isAdmittedPath(pathClass, first, r.requestedClass))
                continue;
            ++admitted;
            for (uint32_t column = 1; column < r.columns; ++column) {
                const uint16_t point = getPathElement(r.paths, row, column, page, r.rows,
                                                      columnsForIndex, r.isEightBit);
                if (point == 0)
                    break;
                if (point <= r.pointCount)
                    continue;
                MexMessage m;
                startArgument(m, 1, "paths");
                msgPut(m, " row ");
                msgPutUnsigned(m, static_cast<uint64_t>(row) + 1);
                msgPut(m, " column ");
                msgPutUnsigned(m, static_cast<uint64_t>(column) + 1);
                if (r.isThreeDimensional) {
                    msgPut(m, " page ");
                    msgPutUnsigned(m, static_cast<uint64_t>(page) + 1);
                }
                msgPut(m, " must be a scene point in 1..");
                msgPutUnsigned(m, r.pointCount);
                msgPut(m, "; got ");
                msgPutUnsigned(m, point);
                msgPut(m, ".");
                return reject(m);
            }
        }
        if (admitted > resultRows)
            resultRows = admitted;
    }
    if (resultRows * r.selectionCount > kIndexLimit) {
        MexMessage m;
        msgStart(m);
        msgPut(m, MEX_MESSAGE_PREFIX("rayeval") "the results must have at most 2147483647 cells; got ");
        msgPutUnsigned(m, resultRows);
        msgPut(m, " rows and ");
        msgPutUnsigned(m, r.selectionCount);
        msgPut(m, " columns.");
        return reject(m);
    }
    return true;
}

} // namespace

#if defined(_WIN32)
#define RAYEVAL_GATEWAY
#else
#define RAYEVAL_GATEWAY __attribute__((visibility("default")))
#endif

extern "C" RAYEVAL_GATEWAY void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
                                            const mxArray *prhs[])
{
    if (nrhs < 6 || nlhs > 2) {
        mexErrMsgTxt("Wrong number of arguments\n");
        return;
    }
    EvaluationRequest request = EvaluationRequest();
    if (mxIsUint8(prhs[0])) {
        request.isEightBit = true;
    } else if (mxIsUint16(prhs[0])) {
        request.isEightBit = false;
    } else {
        mexErrMsgTxt("Field paths must be either of type UInt8 or UInt16.\n");
        return;
    }
    uint64_t pages = 1;
    if (!readPathShape(prhs[0], request, &pages))
        return;
    if (!readScene(prhs[1], request))
        return;
    if (!readPoints(prhs[2], 3, "starts", &request.starts) ||
        !readPoints(prhs[3], 4, "ends", &request.ends))
        return;
    if (!readClass(prhs[4], &request.requestedClass))
        return;
    if (!readSelection(prhs[5], prhs[2], prhs[3], pages, request))
        return;
    if (nrhs == 7 && !readObstacles(prhs[6], request.obstacles))
        return;
    if (request.columns < 2) {
        mexErrMsgTxt("Paths matrix has to have at least 2 columns.");
        return;
    }
    if (!checkPathPoints(request))
        return;
#if defined(RAYEVAL_CHECK_ONLY)
    // The argument check alone (rayeval_check): the list passed every test
    // an evaluation makes, and nothing is evaluated.
    (void)nlhs;
    plhs[0] = mxCreateLogicalMatrix(1, 1);
    *static_cast<mxLogical *>(mxGetData(plhs[0])) = 1;
    return;
#endif

    mxArray *lengths = 0;
    mxArray *coefficients = 0;
    get_lencoeff(&lengths, &coefficients, request);
    plhs[0] = lengths;
    // A host may hand only as many slots as results were requested.
    if (nlhs >= 2)
        plhs[1] = coefficients;
}
