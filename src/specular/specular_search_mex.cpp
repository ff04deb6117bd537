// Gateway of specular_search:
//
//   [faces, entry, points] = specular_search(boxes, starts, ends, order, ground, maxlength)
//
// Every argument is tested before its data is read, and every value the
// search relies on (finite coordinates within kSpecularCoordinateBound,
// ordered bounds, ends outside the boxes and above the ground) is tested
// here: a module that reads outside its arrays or loops on a NaN takes the
// host session down with it.  The host's error call may leave by longjmp
// or by unwinding: nothing alive here has a destructor, and the search's
// working memory comes from mxCalloc, which the host reclaims after an
// error.
#include <stdint.h>
#include <string.h>

#include "general.h"
#include "mex.h"
#include "mexmessage.h"
#include "specular.h"

namespace {

// Has to expand to a string literal: the messages below join it to the literal that follows by
// adjacency, as in SPECULAR_PREFIX "entry ".
#define SPECULAR_PREFIX MEX_MESSAGE_PREFIX("specular_search")

// Column counts and path counts go into signed 32-bit results.
const uint64_t kCountLimit = 2147483647u;

// The host's error call does not come back; the false is for the callers' sake, which write
// `return reject(m)` and so stop reading on the first failure by the same path as an ordinary
// false.
bool reject(const MexMessage &m)
{
    mexErrMsgTxt(m.text);
    return false;
}

// Resets m and leaves it at "argument 2 (starts)" with no space after it, so whatever is appended
// next has to begin with its own space, as " must " and " row " do.
void startArgument(MexMessage &m, int number, const char *name)
{
    msgStart(m);
    msgPut(m, SPECULAR_PREFIX "argument ");
    msgPutUnsigned(m, static_cast<uint64_t>(number));
    msgPut(m, " (");
    msgPut(m, name);
    msgPut(m, ")");
}

// Finishes a message begun by startArgument; `expected` follows "must", so it starts with a verb
// ("be a real double ...").
bool rejectArray(MexMessage &m, const char *expected, const mxArray *a)
{
    msgPut(m, " must ");
    msgPut(m, expected);
    msgPut(m, "; got ");
    msgPutArray(m, a);
    msgPut(m, ".");
    return reject(m);
}

bool isRealDouble(const mxArray *a) { return mxIsDouble(a) && !mxIsComplex(a); }

uint64_t elementCount(const mxArray *a) { return static_cast<uint64_t>(mxGetNumberOfElements(a)); }

// Inf - Inf and NaN - NaN are both NaN, which equals nothing, so only finite values pass. This
// needs IEEE arithmetic: a compiler mode that assumes no NaN may fold the test to true.
bool isFinite(double v) { return v - v == 0.0; }

// Within the search's coordinate bound (specular.h says why there); a
// comparison, so the same in every rounding mode.
bool inRange(double v) { return v >= -kSpecularCoordinateBound && v <= kSpecularCoordinateBound; }

void putRangeReason(MexMessage &m)
{
    msgPut(m, " at most ");
    msgPutDouble(m, kSpecularCoordinateBound);
    msgPut(m, " in magnitude (beyond it the length of a path could overflow); got ");
}

void putPoint(MexMessage &m, const double *p)
{
    msgPut(m, "(");
    for (int a = 0; a < 3; ++a) {
        if (a != 0)
            msgPut(m, ", ");
        msgPutDouble(m, p[a]);
    }
    msgPut(m, ")");
}

// Argument 1: N x 6, or empty for no boxes.
bool readBoxes(const mxArray *a, SpecularRequest &r)
{
    MexMessage m;
    startArgument(m, 1, "boxes");
    const char *expected = "be a real double N x 6 array [xmin xmax ymin ymax zmin zmax], or [] for none";
    if (!isRealDouble(a) || mxGetNumberOfDimensions(a) != 2)
        return rejectArray(m, expected, a);
    const uint64_t rows = static_cast<uint64_t>(mxGetM(a));
    const uint64_t columns = static_cast<uint64_t>(mxGetN(a));
    if (elementCount(a) == 0) {
        // [] or 0 x 6: an empty array of another shape is a mistake.
        if (rows != 0 || (columns != 0 && columns != 6))
            return rejectArray(m, expected, a);
        r.boxes = 0;
        r.boxCount = 0;
        return true;
    }
    if (static_cast<uint64_t>(mxGetN(a)) != 6 || rows > kCountLimit / 6)
        return rejectArray(m, expected, a);
    const double *v = mxGetPr(a);
    for (uint64_t b = 0; b < rows; ++b) {
        bool good = true, inside = true;
        for (uint64_t axis = 0; axis < 3; ++axis) {
            const double lo = v[b + rows * (2 * axis)], hi = v[b + rows * (2 * axis + 1)];
            good = good && isFinite(lo) && isFinite(hi) && lo <= hi;
            inside = inside && inRange(lo) && inRange(hi);
        }
        if (good && inside)
            continue;
        msgPut(m, " row ");
        msgPutUnsigned(m, b + 1);
        if (good) {
            msgPut(m, " must have bounds");
            putRangeReason(m);
            msgPut(m, "[");
        } else {
            msgPut(m, " must be finite with min <= max on each axis; got [");
        }
        for (uint64_t k = 0; k < 6; ++k) {
            if (k != 0)
                msgPut(m, " ");
            msgPutDouble(m, v[b + rows * k]);
        }
        msgPut(m, "].");
        return reject(m);
    }
    r.boxes = v;
    r.boxCount = static_cast<uint32_t>(rows);
    return true;
}

// Arguments 2 and 3: 3 x S, finite; the ends have the starts' S.
bool readPoints(const mxArray *a, int number, const char *name, bool sized, uint64_t count,
                const double **points, uint64_t *columns)
{
    MexMessage m;
    startArgument(m, number, name);
    const uint64_t rows = static_cast<uint64_t>(mxGetM(a));
    const uint64_t n = static_cast<uint64_t>(mxGetN(a));
    const bool shaped = isRealDouble(a) && mxGetNumberOfDimensions(a) == 2 &&
                        (rows == 3 || elementCount(a) == 0) && n <= kCountLimit;
    if (!shaped || (sized && (elementCount(a) == 0 ? 0 : n) != count)) {
        if (!sized)
            return rejectArray(m, "be a real double 3 x S array, a point per column", a);
        msgPut(m, " must be a real double 3 x S = 3 x ");
        msgPutUnsigned(m, count);
        msgPut(m, " array, as the starts; got ");
        msgPutArray(m, a);
        msgPut(m, ".");
        return reject(m);
    }
    const uint64_t S = elementCount(a) == 0 ? 0 : n;
    const double *v = S != 0 ? mxGetPr(a) : 0;
    for (uint64_t k = 0; k < S; ++k) {
        const double *p = v + 3 * k;
        const bool finite = isFinite(p[0]) && isFinite(p[1]) && isFinite(p[2]);
        if (finite && inRange(p[0]) && inRange(p[1]) && inRange(p[2]))
            continue;
        msgPut(m, " column ");
        msgPutUnsigned(m, k + 1);
        if (finite) {
            msgPut(m, " must have coordinates");
            putRangeReason(m);
        } else {
            msgPut(m, " must be finite; got ");
        }
        putPoint(m, p);
        msgPut(m, ".");
        return reject(m);
    }
    *points = v;
    *columns = S;
    return true;
}

// Tests the shape only; the range of the value is left to the caller. On failure *value stays
// unset, so callers return before using it.
bool readScalar(const mxArray *a, int number, const char *name, const char *expected,
                double *value)
{
    if (isRealDouble(a) && elementCount(a) == 1 && mxGetNumberOfDimensions(a) == 2) {
        *value = mxGetPr(a)[0];
        return true;
    }
    MexMessage m;
    startArgument(m, number, name);
    return rejectArray(m, expected, a);
}

// For an argument of the right shape with a value out of range: the message shows the number
// instead of describing the array.
bool rejectValue(int number, const char *name, const char *expected, double v)
{
    MexMessage m;
    startArgument(m, number, name);
    msgPut(m, " must be ");
    msgPut(m, expected);
    msgPut(m, "; got ");
    msgPutDouble(m, v);
    msgPut(m, ".");
    return reject(m);
}

bool readOrder(const mxArray *a, SpecularRequest &r)
{
    double v;
    if (!readScalar(a, 4, "order", "be a real double scalar 1, 2 or 3", &v))
        return false;
    // Comparing for equality turns away 2.5 and NaN before the cast below, where converting a NaN
    // to an integer would be undefined. The accepted values match kSpecularMaxOrder and have to
    // change along with it.
    if (!(v == 1.0 || v == 2.0 || v == 3.0))
        return rejectValue(4, "order", "1, 2 or 3", v);
    r.order = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
}

bool readGround(const mxArray *a, SpecularRequest &r)
{
    r.hasGround = false;
    r.groundZ = 0.0;
    if (isRealDouble(a) && elementCount(a) == 0 && mxGetNumberOfDimensions(a) == 2)
        return true;
    double v;
    if (!readScalar(a, 5, "ground", "be [] for no ground or a real double scalar z0", &v))
        return false;
    if (!isFinite(v))
        return rejectValue(5, "ground", "finite", v);
    if (!inRange(v)) {
        MexMessage m;
        startArgument(m, 5, "ground");
        msgPut(m, " must be");
        putRangeReason(m);
        msgPutDouble(m, v);
        msgPut(m, ".");
        return reject(m);
    }
    r.hasGround = true;
    r.groundZ = v;
    return true;
}

bool readMaxLength(const mxArray *a, SpecularRequest &r)
{
    double v;
    if (!readScalar(a, 6, "maxlength", "be a real double scalar", &v))
        return false;
    // Written as a negation so that NaN fails too; `v <= 0.0` would let it through.
    if (!(v > 0.0))
        return rejectValue(6, "maxlength", "> 0 (Inf allowed)", v);
    r.maxLength = v;
    return true;
}

// No channel exists from or to a point inside or on a box, or below the
// ground.  A point on the ground is refused too: its path off the ground
// would start (or end) at the point itself and merge with the direct one,
// which no reflection point can stand for; taken, it would silently lose
// the ground path that any point just above it has (and that, at grazing
// incidence, nearly cancels the direct path).
bool checkEnds(const SpecularRequest &r)
{
    for (uint32_t k = 0; k < r.entryCount; ++k) {
        for (int which = 0; which < 2; ++which) {
            const double *p = (which == 0 ? r.starts : r.ends) + 3 * static_cast<size_t>(k);
            const int64_t box = specularContainingBox(r.boxes, r.boxCount, p);
            const bool below = r.hasGround && p[2] < r.groundZ;
            const bool on = r.hasGround && p[2] == r.groundZ;
            if (box < 0 && !below && !on)
                continue;
            MexMessage m;
            msgStart(m);
            msgPut(m, SPECULAR_PREFIX "entry ");
            msgPutUnsigned(m, static_cast<uint64_t>(k) + 1);
            msgPut(m, which == 0 ? ": the start " : ": the end ");
            putPoint(m, p);
            if (box >= 0) {
                msgPut(m, " lies inside or on box ");
                msgPutUnsigned(m, static_cast<uint64_t>(box) + 1);
            } else if (below) {
                msgPut(m, " lies below the ground z0 = ");
                msgPutDouble(m, r.groundZ);
            } else {
                msgPut(m, " lies on the ground z0 = ");
                msgPutDouble(m, r.groundZ);
                msgPut(m, " (its path off the ground is not defined; raise it above z0).");
                return reject(m);
            }
            msgPut(m, " (no channel exists).");
            return reject(m);
        }
    }
    return true;
}

} // namespace

#if defined(_WIN32)
#define SPECULAR_GATEWAY
#else
// Keeps the entry point exported when the rest of the module is built with hidden visibility.
#define SPECULAR_GATEWAY __attribute__((visibility("default")))
#endif

// Control runs in one line: argument counts, the six readers filling r, the check of the end
// points, the search, then copies into host arrays. The request borrows the input arrays' data,
// while the results are copies, so `paths` can be freed at the end.
extern "C" SPECULAR_GATEWAY void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
                                             const mxArray *prhs[])
{
    MexMessage m;
    // Comes first because the readers index prhs[0] to prhs[5] without looking at nrhs.
    if (nrhs != 6) {
        msgStart(m);
        msgPut(m, SPECULAR_PREFIX "expected 6 arguments (boxes, starts, ends, order, ground, maxlength); got ");
        msgPutUnsigned(m, static_cast<uint64_t>(nrhs < 0 ? 0 : nrhs));
        msgPut(m, ".");
        mexErrMsgTxt(m.text);
        return;
    }
    if (nlhs > 3) {
        msgStart(m);
        msgPut(m, SPECULAR_PREFIX "gives at most 3 results (faces, entry, points); got ");
        msgPutUnsigned(m, static_cast<uint64_t>(nlhs));
        msgPut(m, " requested.");
        mexErrMsgTxt(m.text);
        return;
    }
    SpecularRequest r;
    memset(&r, 0, sizeof r);
    uint64_t S = 0, endCount = 0;
    // The order counts: the starts are read before the ends because S is what the ends are held
    // to, and || stops at the first reader that fails.
    if (!readBoxes(prhs[0], r) || !readPoints(prhs[1], 2, "starts", false, 0, &r.starts, &S) ||
        !readPoints(prhs[2], 3, "ends", true, S, &r.ends, &endCount) || !readOrder(prhs[3], r) ||
        !readGround(prhs[4], r) || !readMaxLength(prhs[5], r))
        return;
    r.entryCount = static_cast<uint32_t>(S);
    if (!checkEnds(r))
        return;

    SpecularPaths paths;
    specularSearch(r, paths);
    // Taken as mwSize so that the byte counts below are not formed in 32 bits. With no path found,
    // the results still have their shapes, such as order x 0 for the faces.
    const mwSize n = r.order, K = paths.count;
    mxArray *faces = mxCreateNumericMatrix(n, K, mxINT32_CLASS, mxREAL);
    if (K != 0)
        memcpy(mxGetData(faces), paths.faces, static_cast<size_t>(n) * K * sizeof(int32_t));
    // Set even when nlhs is 0: the host has room for one result then and shows it as ans.
    plhs[0] = faces;
    if (nlhs >= 2) {
        mxArray *entry = mxCreateNumericMatrix(1, K, mxINT32_CLASS, mxREAL);
        if (K != 0)
            memcpy(mxGetData(entry), paths.entry, static_cast<size_t>(K) * sizeof(int32_t));
        plhs[1] = entry;
    }
    if (nlhs >= 3) {
        // The host drops trailing dimensions of 1, so a single path comes back as 3 x order.
        const mwSize dims[3] = {3, n, K};
        mxArray *points = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
        if (K != 0)
            memcpy(mxGetPr(points), paths.points, static_cast<size_t>(3) * n * K * sizeof(double));
        plhs[2] = points;
    }
    // Has to follow the last copy, since all three results are copied out of these arrays.
    specularFreePaths(paths);
}
