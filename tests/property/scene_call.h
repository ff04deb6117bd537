// Calling rayeval on a generated scene through the stand-in host's loader,
// either the gateway linked into the test program or a module file, and
// bringing the results back as plain data.
//
// Every call also proves two things the caller relies on: the argument
// arrays hold, bit for bit, what they held before the call, and nothing
// the call took (arrays, blocks) outlives it.
#ifndef RAYEVAL_TESTS_SCENE_CALL_H
#define RAYEVAL_TESTS_SCENE_CALL_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "host_loader.h"
#include "matrix.h"
#include "scene_generator.h"

namespace scenegen {

// Holds one of two ways to reach rayeval; invoke tries the module first, so function is used only
// while module is null.
struct Gateway {
    HostModule *module = nullptr; // a loaded module file, or
    HostGateway function = nullptr; // a gateway linked in
};

// How one call presents the scene: the table's width, the order of the
// boxes, and which run of selection entries (with their start and end
// points) it evaluates.
struct Variation {
    // True builds a uint8 table, false a uint16 one. True suits only scenes whose table values are
    // at most 255, since makePaths keeps just the low byte: 300 would arrive as 44.
    bool eightBit = true;
    // When not empty, it needs an entry below s.boxes for each of the scene's boxes; makeObstacles
    // indexes with it unchecked.
    std::vector<uint32_t> boxOrder; // empty: as generated
    uint32_t first = 0;             // first selection entry
    uint32_t count = UINT32_MAX;    // entries from it (clamped)
};

// Everything a check needs after the host arrays are gone. The vectors are column-major, M x S,
// and stay empty unless the call succeeded with a matching, non-empty pair of results.
struct Results {
    HostCallStatus status = HOST_CALL_FAULT;
    std::string message;
    uint32_t M = 0, S = 0;
    std::vector<double> lengths, re, im;
    bool argumentsChanged = false;
    bool memoryLeft = false;
};

// The product of dims tells how many doubles are read from values, so values must hold at least
// that many.
inline mxArray *makeDoubles(const double *values, std::vector<mwSize> dims)
{
    mxArray *a = mxCreateNumericArray(dims.size(), dims.data(), mxDOUBLE_CLASS, mxREAL);
    if (mxGetNumberOfElements(a) != 0) // an empty array may have no data at all
        memcpy(mxGetPr(a), values, mxGetNumberOfElements(a) * sizeof(double));
    return a;
}

inline mxArray *makePaths(const Scene &s, bool eightBit)
{
    std::vector<mwSize> dims = {s.rows, s.columns};
    // Zero pages means a two-dimensional table, so no third dimension is passed.
    if (s.pages != 0)
        dims.push_back(s.pages);
    mxArray *a = mxCreateNumericArray(dims.size(), dims.data(), eightBit ? mxUINT8_CLASS : mxUINT16_CLASS, mxREAL);
    void *data = mxGetData(a);
    // The table is already in the host's column-major order, so a flat copy will do; its size must
    // equal the product of dims.
    for (size_t i = 0; i < s.table.size(); ++i) {
        if (eightBit)
            static_cast<uint8_t *>(data)[i] = static_cast<uint8_t>(s.table[i]);
        else
            static_cast<uint16_t *>(data)[i] = s.table[i];
    }
    return a;
}

inline mxArray *makeSceneStruct(const Scene &s)
{
    const char *names[] = {"O", "positions", "coefficients"};
    mxArray *st = mxCreateStructMatrix(1, 1, 3, names);
    // The struct takes over each array set as a field, so destroying the struct later frees them
    // all.
    mxSetField(st, 0, "O", mxCreateDoubleScalar(static_cast<double>(s.O)));
    mxSetField(st, 0, "positions", makeDoubles(s.positions.data(), {3, s.V, s.O}));
    mxArray *c = mxCreateDoubleMatrix(s.O, s.V, s.complexCoefficients ? mxCOMPLEX : mxREAL);
    memcpy(mxGetPr(c), s.coefRe.data(), s.coefRe.size() * sizeof(double));
    if (s.complexCoefficients)
        memcpy(mxGetPi(c), s.coefIm.data(), s.coefIm.size() * sizeof(double));
    mxSetField(st, 0, "coefficients", c);
    return st;
}

// Builds the obstacle struct with its boxes permuted, so a caller can compare results between
// orders.
inline mxArray *makeObstacles(const Scene &s, const std::vector<uint32_t> &order)
{
    const char *names[] = {"O", "x", "y", "z"};
    mxArray *st = mxCreateStructMatrix(1, 1, 4, names);
    mxSetField(st, 0, "O", mxCreateDoubleScalar(static_cast<double>(s.boxes)));
    const std::vector<double> *axes[3] = {&s.bx, &s.by, &s.bz};
    for (int a = 0; a < 3; ++a) {
        std::vector<double> v(3 * s.boxes);
        for (uint32_t b = 0; b < s.boxes; ++b) {
            // Place b receives scene box order[b]: with order {2, 0, 1}, box 2 comes first. The
            // same index serves all three axes, which keeps each box whole.
            const uint32_t from = order.empty() ? b : order[b];
            memcpy(&v[3 * b], &(*axes[a])[3 * from], 3 * sizeof(double));
        }
        mxSetField(st, 0, names[a + 1], makeDoubles(v.data(), {3, s.boxes}));
    }
    return st;
}

// The bytes of an array's data and of everything under it.
inline void snapshot(const mxArray *a, std::vector<uint8_t> &out)
{
    // Fields are visited in a fixed order and null ones skipped, so two snapshots of an untouched
    // struct are equal. Only data bytes are recorded, not dimensions or class.
    if (mxIsStruct(a)) {
        const int nf = mxGetNumberOfFields(a);
        for (size_t i = 0; i < mxGetNumberOfElements(a); ++i)
            for (int f = 0; f < nf; ++f)
                if (const mxArray *v = mxGetFieldByNumber(a, i, f))
                    snapshot(v, out);
        return;
    }
    const size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
    const uint8_t *re = static_cast<const uint8_t *>(mxGetData(a));
    if (bytes)
        out.insert(out.end(), re, re + bytes);
    if (mxIsComplex(a) && bytes) {
        const uint8_t *im = static_cast<const uint8_t *>(mxGetImagData(a));
        out.insert(out.end(), im, im + bytes);
    }
}

inline HostCallStatus invoke(const Gateway &g, int nlhs, mxArray **results, int nrhs,
                             const mxArray *const *args, char *message, size_t size)
{
    if (g.module)
        return hostCall(g.module, nlhs, results, nrhs, args, message, size);
    return hostCallFunction(g.function, nlhs, results, nrhs, args, message, size);
}

inline Results callScene(const Gateway &g, const Scene &s, const Variation &var)
{
    Results out;
    const size_t liveBefore = hostLiveArrayCount();
    // Clamping first to S before subtracting keeps S - first from wrapping. With S = 6, first = 4
    // and the default count, 2 entries remain; with first = 9, first becomes 6 and count 0.
    const uint32_t S = s.selectionCount();
    const uint32_t first = var.first < S ? var.first : S;
    const uint32_t count = var.count < S - first ? var.count : S - first;

    std::vector<mxArray *> args;
    args.push_back(makePaths(s, var.eightBit));
    args.push_back(makeSceneStruct(s));
    // Each entry owns three doubles, hence the offset 3 * first; the selection below is cut at the
    // same entry so that the three stay aligned.
    args.push_back(makeDoubles(s.starts.data() + 3 * first, {3, count}));
    args.push_back(makeDoubles(s.ends.data() + 3 * first, {3, count}));
    mxArray *cls = mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL);
    *static_cast<uint8_t *>(mxGetData(cls)) = s.requestedClass;
    args.push_back(cls);
    mxArray *sel = mxCreateNumericMatrix(1, count, mxINT32_CLASS, mxREAL);
    if (count)
        memcpy(mxGetData(sel), s.selection.data() + first, count * sizeof(int32_t));
    args.push_back(sel);
    if (s.withObstacles)
        args.push_back(makeObstacles(s, var.boxOrder));

    std::vector<uint8_t> before, after;
    for (const mxArray *a : args)
        snapshot(a, before);
    // Taken once all arguments exist, so that after the call any difference comes from the call
    // itself.
    const size_t liveWithArguments = hostLiveArrayCount();

    // Null at the start, so the cleanup below can tell which results were really set.
    mxArray *results[2] = {nullptr, nullptr};
    char message[512];
    out.status = invoke(g, 2, results, static_cast<int>(args.size()),
                        const_cast<const mxArray *const *>(args.data()), message, sizeof message);
    out.message = message;
    if (out.status == HOST_CALL_OK && results[0] && results[1]) {
        out.M = static_cast<uint32_t>(mxGetM(results[0]));
        out.S = static_cast<uint32_t>(mxGetN(results[0]));
        const size_t n = static_cast<size_t>(out.M) * out.S;
        const double *l = mxGetPr(results[0]);
        const double *r = mxGetPr(results[1]);
        const double *i = mxGetPi(results[1]);
        // A missing imaginary part counts as a mismatch too, even when the scene's coefficients
        // are real.
        if (mxGetM(results[1]) != out.M || mxGetN(results[1]) != out.S || i == nullptr) {
            out.status = HOST_CALL_FAULT;
            out.message = "the coefficient result does not match the length result";
        } else if (n) {
            out.lengths.assign(l, l + n);
            out.re.assign(r, r + n);
            out.im.assign(i, i + n);
        }
    }
    // Results must go before the live arrays are counted, or they would show up as memory left
    // behind.
    for (mxArray *r : results)
        if (r)
            mxDestroyArray(r);

    for (const mxArray *a : args)
        snapshot(a, after);
    out.argumentsChanged = before != after;
    // Inequality catches an argument that was destroyed as well as an array left over.
    out.memoryLeft = hostLiveArrayCount() != liveWithArguments || hostLiveBlockCount() != 0;
    for (mxArray *a : args)
        mxDestroyArray(a);
    // With the arguments gone too, the count must be back where it was on entry.
    out.memoryLeft = out.memoryLeft || hostLiveArrayCount() != liveBefore;
    return out;
}

// Compares representations, not values: 0.0 and -0.0 differ, while NaNs with identical bits match.
// Empty vectors skip memcmp, as their data pointer may be null.
inline bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

inline bool sameBits(double a, double b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

} // namespace scenegen

#endif // RAYEVAL_TESTS_SCENE_CALL_H
