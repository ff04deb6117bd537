// Fuzz target for the specular_search gateway, linked in and called through
// the stand-in host's loader (guard pages, read-only arguments, exactly
// max(nlhs, 1) result slots, fault reports instead of crashes).
//
// Every call must end in the gateway's own message ("specular_search: ...
// .") or in results of the documented shapes: faces int32 order x K with
// codes of existing faces (or -1 with a ground), zeros only after a path's
// last face; entry int32 1 x K, ascending, in 1..S; points 3 x order x K,
// finite where a face is named and NaN past it; each path's length, summed
// as rayeval sums it, at most 80 times the coordinate bound (specular.h
// derives both; an overflow in the search, which directed rounding may
// turn into a huge finite point, gives a length beyond that).  Under
// round-to-nearest every returned path must also be unblocked by a scan
// of every box with the slab test, as rayeval decides it.  Plausible
// arguments (the classes and shapes asked for, coordinates within the
// bound, ends outside the boxes and above the ground) must never be
// refused but by entry.
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "general.h"
#include "host_loader.h"
#include "mex.h"
#include "specular/specular.h"

using fuzz::Bytes;

namespace {

// Unlike the other gateways' filters, this one accepts any printable text with the right prefix, a
// final full stop and at most 319 characters.
bool isOwnMessage(const std::string &text)
{
    return fuzz::printableAscii(text.c_str()) && fuzz::endsWith(text, ".") && text.size() <= 319 &&
           fuzz::startsWith(text.c_str(), "specular_search: ");
}

// Picks out refusals that concern a single entry. The target tolerates these even for plausible
// arguments, because they depend on where the points lie and not on class or shape.
bool isEntryMessage(const std::string &text)
{
    return fuzz::startsWith(text.c_str(), "specular_search: entry ");
}

// Small grid coordinates most of the time, so that faces line up, touch
// and graze; the decoder's special values now and then.
double coordinate(Bytes &b)
{
    // The remainder 0 to 40 maps to -10 to 10 in steps of 0.5, all exactly representable; byte 45,
    // for example, gives (4 - 20) * 0.5 = -8.
    if (b.chance(230))
        return (static_cast<int>(b.u8() % 41) - 20) * 0.5;
    return fuzz::fuzzDouble(b);
}

// Builds an n x 6 matrix with n from 0 to 5, or 0 x 0 when there are no boxes. A wild array clears
// plausible, which later stops the target from reading it as well-formed data when it judges a
// refusal.
mxArray *boxesArgument(Bytes &b, uint32_t *count, bool *plausible)
{
    const uint8_t t = b.u8();
    if (t < 230) {
        const uint32_t n = t % 6;
        *count = n;
        mxArray *a = mxCreateDoubleMatrix(n, n == 0 ? 0 : 6, mxREAL);
        double *v = mxGetPr(a);
        for (uint32_t i = 0; i < n; ++i)
            for (int axis = 0; axis < 3; ++axis) {
                double lo = coordinate(b), hi = coordinate(b);
                // Bounds are usually put in order, but now and then a reversed pair is kept to
                // reach the refusal. A NaN bound compares false and is never swapped.
                if (!b.chance(8) && hi < lo) {
                    const double s = lo;
                    lo = hi;
                    hi = s;
                }
                // Storage is column-major, with the lower and upper bounds of an axis in
                // neighbouring columns. For n = 3, i = 1 and axis = 2 the indices are 13 and 16.
                v[i + n * (2 * axis)] = lo;
                v[i + n * (2 * axis + 1)] = hi;
            }
        return a;
    }
    *plausible = false;
    return fuzz::wildArray(b, 1);
}

// Called once for starts and once for ends with the same count, so both have matching columns
// unless one turns wild. A count of 0 gives a 3 x 0 matrix.
mxArray *pointsArgument(Bytes &b, uint32_t count, bool *plausible)
{
    if (b.chance(240)) {
        mxArray *a = mxCreateDoubleMatrix(3, count, mxREAL);
        double *v = mxGetPr(a);
        for (uint32_t i = 0; i < 3 * count; ++i)
            v[i] = coordinate(b);
        return a;
    }
    *plausible = false;
    return fuzz::wildArray(b, 1);
}

// A decoded double leaves plausible set because its class and shape are right; its value is judged
// separately once the call has failed. Only a wild array clears the flag.
mxArray *scalarArgument(Bytes &b, double usual, bool *plausible)
{
    const uint8_t t = b.u8();
    if (t < 200)
        return mxCreateDoubleScalar(usual);
    if (t < 240)
        return mxCreateDoubleScalar(fuzz::fuzzDouble(b));
    *plausible = false;
    return fuzz::wildArray(b, 1);
}

// Finite and within the search's coordinate bound.
bool coordinatesInRange(const mxArray *a)
{
    const double *v = mxGetPr(a);
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i)
        if (!(fabs(v[i]) <= kSpecularCoordinateBound))
            return false;
    return true;
}

bool boxesOrdered(const mxArray *a)
{
    const size_t n = mxGetM(a);
    const double *v = mxGetPr(a);
    // The column test sits in the loop condition, so an array without six columns, including 0 x
    // 0, passes unread. The negated comparison also rejects NaN bounds.
    for (size_t i = 0; i < n && mxGetN(a) == 6; ++i)
        for (int axis = 0; axis < 3; ++axis)
            if (!(v[i + n * (2 * axis)] <= v[i + n * (2 * axis + 1)]))
                return false;
    return true;
}

void checkResults(const std::vector<mxArray *> &results, int nlhs, const std::vector<mxArray *> &args,
                  uint32_t order, int mode)
{
    const mxArray *faces = results[0];
    if (faces == nullptr || !mxIsInt32(faces) || mxGetNumberOfDimensions(faces) != 2 ||
        mxGetM(faces) != order)
        fuzz::finding("faces that are not an int32 order x K array", "");
    const size_t K = mxGetN(faces);
    const int32_t *f = static_cast<const int32_t *>(mxGetData(faces));
    const size_t boxes = mxGetM(args[0]) * (mxGetN(args[0]) == 6 ? 1 : 0);
    const bool ground = mxGetNumberOfElements(args[4]) == 1;
    for (size_t k = 0; k < K; ++k)
        for (uint32_t i = 0; i < order; ++i) {
            const int32_t c = f[k * order + i];
            const bool known = (c >= 1 && static_cast<size_t>(c) <= 6 * boxes) || (c == -1 && ground);
            if (!(known || (c == 0 && i > 0)) || (i > 0 && f[k * order + i - 1] == 0 && c != 0) ||
                (i > 0 && c != 0 && c == f[k * order + i - 1]))
                fuzz::finding("a face code that names no face or breaks the layout", std::to_string(c));
        }
    if (nlhs < 2) {
        for (size_t r = 1; r < results.size(); ++r)
            if (results[r] != nullptr)
                fuzz::finding("a result slot beyond the requested written", std::to_string(r));
        return;
    }
    const mxArray *entry = results[1];
    const size_t S = mxGetN(args[1]);
    if (entry == nullptr || !mxIsInt32(entry) || mxGetM(entry) != 1 || mxGetN(entry) != K)
        fuzz::finding("entry that is not an int32 1 x K row", "");
    const int32_t *e = static_cast<const int32_t *>(mxGetData(entry));
    for (size_t k = 0; k < K; ++k)
        if (e[k] < 1 || static_cast<size_t>(e[k]) > S || (k > 0 && e[k] < e[k - 1]))
            fuzz::finding("entry numbers out of range or order", std::to_string(e[k]));
    if (nlhs < 3)
        return;
    const mxArray *points = results[2];
    const mwSize *dims = points != nullptr ? mxGetDimensions(points) : nullptr;
    const size_t ndim = points != nullptr ? mxGetNumberOfDimensions(points) : 0;
    if (points == nullptr || !mxIsDouble(points) || mxIsComplex(points) || dims[0] != 3 ||
        (ndim >= 2 ? dims[1] : 1) != order || (ndim >= 3 ? dims[2] : 1) != K || ndim > 3)
        fuzz::finding("points that are not a real double 3 x order x K array", "");
    const double *p = mxGetPr(points);
    const double *starts = mxGetPr(args[1]), *ends = mxGetPr(args[2]);
    const double *bv = mxGetPr(args[0]);
    for (size_t k = 0; k < K; ++k) {
        uint32_t m = 0;
        for (uint32_t i = 0; i < order; ++i) {
            const double *q = p + 3 * (k * order + i);
            const bool named = f[k * order + i] != 0;
            m += named ? 1 : 0;
            if (named != (isfinite(q[0]) && isfinite(q[1]) && isfinite(q[2])) ||
                (!named && !(isnan(q[0]) && isnan(q[1]) && isnan(q[2]))))
                fuzz::finding("points not finite where a face is named or not NaN past it", "");
        }
        const double *s = starts + 3 * (e[k] - 1), *t = ends + 3 * (e[k] - 1);
        double length = calcDistance(s, p + 3 * (k * order));
        for (uint32_t i = 1; i < m; ++i)
            length += calcDistance(p + 3 * (k * order + i - 1), p + 3 * (k * order + i));
        length = length + calcDistance(p + 3 * (k * order + m - 1), t);
        if (!(length <= 80.0 * kSpecularCoordinateBound))
            fuzz::finding("a path whose length overflowed", std::to_string(length));
        if (mode != FE_TONEAREST)
            continue;
        const double *from = s;
        for (uint32_t i = 0; i <= m; ++i) {
            const double *to = i < m ? p + 3 * (k * order + i) : ends + 3 * (e[k] - 1);
            for (size_t bx = 0; bx < boxes; ++bx) {
                const double x[2] = {bv[bx], bv[bx + boxes]}, y[2] = {bv[bx + 2 * boxes], bv[bx + 3 * boxes]},
                             z[2] = {bv[bx + 4 * boxes], bv[bx + 5 * boxes]};
                if (intersects(from, to, x, y, z))
                    fuzz::finding("a returned path that a box blocks", std::to_string(bx + 1));
            }
            from = to;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes b(data, size);
    const size_t arraysBefore = hostLiveArrayCount();
    const uint8_t shape = b.u8();
    const int nrhs = shape < 230 ? 6 : shape % 9;
    const uint8_t lhs = b.u8();
    const int nlhs = lhs < 200 ? 1 + lhs % 3 : lhs < 250 ? lhs % 5 : -1;

    bool plausible = true;
    uint32_t boxCount = 0;
    const uint32_t S = b.u8() % 4;
    const uint32_t order = 1 + b.u8() % 3;
    std::vector<mxArray *> args;
    for (int k = 0; k < nrhs; ++k) {
        mxArray *a = nullptr;
        switch (k) {
        case 0: a = boxesArgument(b, &boxCount, &plausible); break;
        case 1: case 2: a = pointsArgument(b, S, &plausible); break;
        case 3: a = scalarArgument(b, order, &plausible); break;
        case 4:
            a = b.chance(128) ? mxCreateDoubleMatrix(0, 0, mxREAL) : scalarArgument(b, coordinate(b), &plausible);
            break;
        case 5: a = scalarArgument(b, b.chance(128) ? HUGE_VAL : 5.0 + b.u8(), &plausible); break;
        default: a = fuzz::wildArray(b, 1); break;
        }
        args.push_back(a);
    }
    const int mode = fuzz::roundingMode(b);
    const size_t arraysWithArguments = hostLiveArrayCount();

    fuzz::Call call;
    fuzz::callAndCheck(call, mexFunction, nlhs, args, mode, isOwnMessage);
    if (call.status == HOST_CALL_ERROR) {
        const bool valuesPlausible =
            nrhs == 6 && plausible && nlhs <= 3 && coordinatesInRange(args[0]) && boxesOrdered(args[0]) &&
            coordinatesInRange(args[1]) && coordinatesInRange(args[2]) && mxGetPr(args[3])[0] == order &&
            coordinatesInRange(args[4]) && mxGetPr(args[5])[0] > 0.0;
        if (valuesPlausible && !isEntryMessage(call.message))
            fuzz::finding("valid arguments rejected", call.message);
    } else {
        if (nrhs != 6)
            fuzz::finding("results from other than 6 arguments", "");
        checkResults(call.results, nlhs, args, static_cast<uint32_t>(mxGetPr(args[3])[0]), mode);
        for (mxArray *r : call.results)
            if (r != nullptr)
                mxDestroyArray(r);
    }
    fuzz::checkNothingLive(arraysWithArguments, "after the call");
    for (mxArray *a : args)
        mxDestroyArray(a);
    fuzz::checkNothingLive(arraysBefore, "after destroying the arguments");
    return 0;
}
