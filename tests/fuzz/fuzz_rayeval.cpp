// Fuzz target for the rayeval gateway, linked in and called through the
// stand-in host's loader: guard pages behind every plane and block,
// read-only arguments, exactly max(nlhs, 1) result slots, and a report
// instead of a crash when the gateway does harm.
//
// Every call must end in results of the right shape or in one of the
// gateway's own messages: the three fixed texts, or a text of the form
// "rayeval: ... ." naming an argument.
#include <fenv.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_loader.h"
#include "mex.h"

using fuzz::Bytes;

namespace {

// Sizes shared by the plausible arguments, so that they mostly fit each
// other: points O, scene columns V, selection entries S, boxes N, and the
// table's shape.
struct Plan {
    // The arguments are decoded from these shared sizes, but several builders pass them through
    // nearSize, so two arguments can still disagree by design. pages matters only when tableDims
    // is 3 or more.
    mwSize O, V, S, N, rows, columns, pages;
    int tableDims;
};

// Builds the table from Plan's extents. Each builder draws from the same byte stream, so adding,
// dropping or reordering a draw changes how an existing input decodes from that point on.
mxArray *pathsArgument(Bytes &b, const Plan &p)
{
    if (b.chance(12))
        return fuzz::wildArray(b, 1);
    const uint8_t c = b.u8();
    // Tags 0 to 119 give uint8, 120 to 239 give uint16, and the remaining 16 values let
    // numericClass pick, which exercises the class refusal.
    const mxClassID cls = c < 120 ? mxUINT8_CLASS : c < 240 ? mxUINT16_CLASS : fuzz::numericClass(c);
    std::vector<mwSize> dims = {p.rows, p.columns};
    if (p.tableDims >= 3)
        dims.push_back(p.pages);
    if (p.tableDims == 4)
        dims.push_back(b.below(3));
    // A one-dimensional table drops the columns altogether, so the initial two extents are
    // replaced rather than extended.
    if (p.tableDims == 1)
        dims = {p.rows};
    // Entries: small point numbers and classes, so that rows are admitted
    // and walked; now and then anything.
    mxArray *a = fuzz::numericArray(b, cls, dims, b.chance(8), static_cast<uint32_t>(p.O + 2));
    return a;
}

// Builds a count field around the size that the sibling arrays were planned for. With want = 5,
// tags below 20 give 5.75, tags 20 to 179 give exactly 5, tags 180 to 239 give a decoded double,
// and the rest give a wild array.
mxArray *countField(Bytes &b, mwSize want)
{
    const uint8_t t = b.u8();
    if (t < 180)
        return mxCreateDoubleScalar(static_cast<double>(want) + (t < 20 ? 0.75 : 0.0));
    if (t < 240)
        return mxCreateDoubleScalar(fuzz::fuzzDouble(b));
    return fuzz::wildArray(b, 0);
}

// Builds the scene struct field by field, so that a field can be missing, out of order, oversized
// or of the wrong kind while the others stay usable.
mxArray *sceneArgument(Bytes &b, const Plan &p)
{
    if (b.chance(10))
        return fuzz::wildArray(b, 2);
    static const char *const preferred[] = {"O", "positions", "coefficients"};
    if (b.chance(20))
        return fuzz::wildStruct(b, 1, preferred, 3);
    // At most four names are added below. n counts them and is also the field count given to
    // mxCreateStructMatrix.
    const char *names[5];
    int n = 0;
    const bool hasO = b.chance(245), hasPositions = b.chance(245), hasCoefficients = b.chance(245);
    if (hasO)
        names[n++] = "O";
    if (hasPositions)
        names[n++] = "positions";
    if (hasCoefficients)
        names[n++] = "coefficients";
    if (b.chance(20))
        names[n++] = "extra";
    // Swapping the first and last names varies the field order, so a gateway that finds fields by
    // position instead of by name gives itself away.
    if (n > 1 && b.chance(30)) {
        const char *t = names[0];
        names[0] = names[n - 1];
        names[n - 1] = t;
    }
    // Besides the usual single element, the struct may be empty or have several elements. Only
    // element 0 is ever filled, and an empty struct has no element to fill, hence the early
    // return.
    const mwSize elements = b.chance(245) ? 1 : b.below(3);
    mxArray *s = mxCreateStructMatrix(elements, 1, n, names);
    if (elements == 0)
        return s;
    if (hasO)
        mxSetField(s, 0, "O", countField(b, p.O));
    if (hasPositions) {
        mxArray *pos;
        if (b.chance(15)) {
            pos = fuzz::wildArray(b, 0);
        } else {
            // Positions run 3 x V x O, whereas the coefficients below run O x V. Each extent is
            // perturbed on its own, so the two fields may disagree on V or O. The braces also fix
            // the left-to-right order of the draws.
            std::vector<mwSize> dims = {3, fuzz::nearSize(b, p.V), fuzz::nearSize(b, p.O)};
            pos = fuzz::numericArray(b, mxDOUBLE_CLASS, dims, b.chance(5), 0);
        }
        mxSetField(s, 0, "positions", pos);
    }
    if (hasCoefficients) {
        mxArray *coef;
        if (b.chance(15)) {
            coef = fuzz::wildArray(b, 0);
        } else {
            std::vector<mwSize> dims = {fuzz::nearSize(b, p.O), fuzz::nearSize(b, p.V)};
            if (b.chance(10))
                dims.push_back(b.below(3));
            coef = fuzz::numericArray(b, mxDOUBLE_CLASS, dims, b.chance(160), 0);
        }
        mxSetField(s, 0, "coefficients", coef);
    }
    // names[n - 1] is tested after the possible swap. If the swap moved "extra" to the front, the
    // field keeps the empty value it was created with.
    if (n > 0 && strcmp(names[n - 1], "extra") == 0)
        mxSetField(s, 0, "extra", fuzz::wildArray(b, 0));
    return s;
}

// Serves both starts and ends: 3 x S, or a single column of about 3S values. With S = 4 that
// column holds about 12 values, enough data but in the wrong shape.
mxArray *pointsArgument(Bytes &b, const Plan &p)
{
    if (b.chance(15))
        return fuzz::wildArray(b, 1);
    std::vector<mwSize> dims = {3, fuzz::nearSize(b, p.S)};
    if (b.chance(10))
        dims = {fuzz::nearSize(b, 3 * p.S), 1};
    return fuzz::numericArray(b, mxDOUBLE_CLASS, dims, b.chance(5), 0);
}

// Tags below 150 give a uint8 scalar from 0 to 3, and tags 150 to 189 a double scalar that may be
// fractional or special. Tags 190 to 229 give a small array of a drawn class, whose dims vector
// may be empty, and the rest are wild.
mxArray *classArgument(Bytes &b)
{
    const uint8_t t = b.u8();
    if (t < 150) {
        mxArray *a = mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL);
        static_cast<uint8_t *>(mxGetData(a))[0] = static_cast<uint8_t>(b.u8() % 4);
        return a;
    }
    if (t < 190)
        return mxCreateDoubleScalar(b.chance(128) ? fuzz::fuzzDouble(b) : b.u8() % 4);
    if (t < 230) {
        std::vector<mwSize> dims(b.below(3));
        for (mwSize &d : dims)
            d = b.below(3);
        return fuzz::numericArray(b, fuzz::numericClass(b.u8()), dims, b.chance(30), 4);
    }
    return fuzz::wildArray(b, 1);
}

// Chooses the shape first, then the class, then rewrites the values. Only int32 data is rewritten;
// other classes keep what numericArray decoded.
mxArray *selectionArgument(Bytes &b, const Plan &p)
{
    if (b.chance(15))
        return fuzz::wildArray(b, 1);
    std::vector<mwSize> dims = {1, p.S};
    const uint8_t shape = b.u8();
    if (shape > 230)
        dims = {p.S, 1};
    else if (shape > 215)
        dims = {fuzz::nearSize(b, 1), fuzz::nearSize(b, p.S)};
    else if (shape > 205)
        dims = {1, p.S, b.below(3)};
    const mxClassID cls = b.chance(245) ? mxINT32_CLASS : fuzz::numericClass(b.u8());
    mxArray *a = fuzz::numericArray(b, cls, dims, b.chance(4), 0);
    if (cls == mxINT32_CLASS) {
        // Mostly valid scene columns; else anything near or far.
        int32_t *v = static_cast<int32_t *>(mxGetData(a));
        const size_t n = mxGetNumberOfElements(a);
        // A three-dimensional table with fewer pages than V lowers the limit to the page count:
        // pages = 2 and V = 4 give columns 1 and 2 only. This keeps most entries within both
        // arrays.
        const mwSize limit = p.tableDims == 3 && p.pages < p.V ? p.pages : p.V;
        for (size_t i = 0; i < n; ++i) {
            // Tags below 220 give a column in 1..limit, with a zero limit handled first to avoid a
            // modulo by zero. Tags 220 to 244 land near the edges: with limit 4, tag 222 gives -1
            // and tag 221 gives 4 + 4 = 8. The rest take a raw 32-bit value.
            const uint8_t t = b.u8();
            if (t < 220)
                v[i] = static_cast<int32_t>(limit == 0 ? 0 : 1 + t % limit);
            else if (t < 245)
                v[i] = static_cast<int32_t>(t % 6) - 1 + (t & 1 ? static_cast<int32_t>(limit) : 0);
            else
                v[i] = static_cast<int32_t>(b.u32());
        }
    }
    return a;
}

mxArray *obstaclesArgument(Bytes &b, const Plan &p)
{
    if (b.chance(10))
        return fuzz::wildArray(b, 2);
    static const char *const preferred[] = {"O", "x", "y", "z"};
    if (b.chance(20))
        return fuzz::wildStruct(b, 1, preferred, 4);
    const char *const names[] = {"O", "x", "y", "z"};
    const char *chosen[4];
    int n = 0;
    // Each name may be left out independently, so a missing field is tested without disturbing the
    // order of those that remain.
    for (const char *name : names)
        if (b.chance(248))
            chosen[n++] = name;
    mxArray *s = mxCreateStructMatrix(1, 1, n, chosen);
    for (int f = 0; f < n; ++f) {
        mxArray *v;
        if (chosen[f][0] == 'O')
            v = countField(b, p.N);
        else if (b.chance(15))
            v = fuzz::wildArray(b, 0);
        else {
            // 3 x N, or the 3N - 1 values that suffice, or near that.
            const mwSize need = p.N == 0 ? 0 : (b.chance(60) ? 3 * p.N - 1 : 3 * p.N);
            // With N = 4, need is 12 or 11. The 3 x N form is possible only for the full count,
            // because 3N - 1 values cannot fill three rows.
            std::vector<mwSize> dims = {fuzz::nearSize(b, need), 1};
            if (need == 3 * p.N && b.chance(128))
                dims = {3, p.N};
            v = fuzz::numericArray(b, mxDOUBLE_CLASS, dims, b.chance(5), 0);
        }
        mxSetField(s, 0, chosen[f], v);
    }
    return s;
}

// Indexed by zero-based argument position, so the order must match the switch in
// LLVMFuzzerTestOneInput and the names that the gateway prints.
const char *const kArgumentNames[] = {"paths", "scene", "starts", "ends", "class",
                                      "selection", "obstacles"};

// The gateway's texts: the three fixed ones exactly, else
// "rayeval: argument <n> (<name>)... ." or "rayeval: the results ... ."
bool isOwnMessage(const std::string &text)
{
    // These are compared before the general checks because they would fail them: two end in a
    // newline rather than a full stop, and none starts with "rayeval: ".
    if (text == "Wrong number of arguments\n" ||
        text == "Field paths must be either of type UInt8 or UInt16.\n" ||
        text == "Paths matrix has to have at least 2 columns.")
        return true;
    if (!fuzz::printableAscii(text.c_str()) || !fuzz::endsWith(text, ".") || text.size() > 319)
        return false;
    if (fuzz::startsWith(text.c_str(), "rayeval: the results must have at most "))
        return true;
    for (int k = 0; k < 7; ++k) {
        // For k = 2 the prefix is "rayeval: argument 3 (starts) ". More than 8 characters must
        // follow it, so a message that stops after the name is not accepted.
        std::string prefix = "rayeval: argument " + std::to_string(k + 1) + " (" + kArgumentNames[k] + ") ";
        if (text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size() + 8)
            return true;
    }
    return false;
}

// Gives text such as "double complex 4x3" for a finding. Null is handled first because the result
// checks also pass slots that were never written.
std::string describeShape(const mxArray *a)
{
    if (a == 0)
        return "null";
    std::string s = mxGetClassName(a);
    s += mxIsComplex(a) ? " complex " : " real ";
    for (mwSize i = 0; i < mxGetNumberOfDimensions(a); ++i)
        s += (i ? "x" : "") + std::to_string(mxGetDimensions(a)[i]);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes b(data, size);
    const size_t arraysBefore = hostLiveArrayCount();

    const uint8_t shape = b.u8();
    // Tags below 200 give 6 arguments, or 7 with obstacles when divisible by 3. Tags 200 to 249
    // give 0 to 9, and 250 upwards give 8 to 10.
    int nrhs = shape < 200 ? 6 + (shape % 3 == 0 ? 1 : 0) : shape % 10;
    if (shape >= 250)
        nrhs = 8 + shape % 3;
    const uint8_t lhs = b.u8();
    // Mostly 0 to 2 results are requested; some calls ask for 3, and the last six tags ask for -1
    // or -2.
    const int nlhs = lhs < 200 ? lhs % 3 : lhs < 250 ? lhs % 4 : -1 - (lhs % 2);

    Plan p;
    // O and V usually start at 1 so that there is something to walk, while S and N may usually be
    // 0, which keeps empty selections and empty obstacle lists common.
    p.O = b.chance(240) ? 1 + b.below(9) : fuzz::fuzzExtent(b);
    p.V = b.chance(240) ? 1 + b.below(4) : fuzz::fuzzExtent(b);
    p.S = b.chance(240) ? b.below(6) : fuzz::fuzzExtent(b);
    p.N = b.chance(240) ? b.below(5) : fuzz::fuzzExtent(b);
    p.rows = b.below(9);
    // The usual draw starts at 2, the least the gateway accepts; the other draw can go below that
    // to reach its refusal.
    p.columns = b.chance(240) ? 2 + b.below(5) : b.below(3);
    p.pages = 1 + b.below(4);
    const uint8_t dimsTag = b.u8();
    p.tableDims = dimsTag < 120 ? 2 : dimsTag < 230 ? 3 : dimsTag < 250 ? 4 : 1;

    std::vector<mxArray *> args;
    for (int k = 0; k < nrhs; ++k) {
        mxArray *a;
        switch (k) {
        case 0: a = pathsArgument(b, p); break;
        case 1: a = sceneArgument(b, p); break;
        case 2: case 3: a = pointsArgument(b, p); break;
        case 4: a = classArgument(b); break;
        case 5: a = selectionArgument(b, p); break;
        case 6: a = obstaclesArgument(b, p); break;
        default: a = fuzz::wildArray(b, 1); break;
        }
        args.push_back(a);
    }
    const int mode = fuzz::roundingMode(b);
    // Taken once the arguments exist, so the check after the call measures the gateway alone.
    // arraysBefore later covers the arguments too.
    const size_t arraysWithArguments = hostLiveArrayCount();

    fuzz::Call call;
    fuzz::callAndCheck(call, mexFunction, nlhs, args, mode, isOwnMessage);
    const std::vector<mxArray *> &results = call.results;
    if (call.status == HOST_CALL_ERROR) {
        // A failed call must leave every slot null; a result left there would be reported here.
        for (mxArray *r : results)
            if (r != nullptr)
                fuzz::finding("a result after an error", "");
    } else {
        // Results: M x S real lengths in slot 0 and, when two results were
        // asked for, M x S complex coefficients in slot 1.
        const mxArray *len = results[0];
        // S is read from the argument actually passed, not from p.S, since the selection may have
        // been reshaped or replaced by a wild array.
        const mwSize S = mxGetN(args[5]);
        // The null test must come first, and the code below dereferences len, so it relies on
        // fuzz::finding not returning.
        if (len == nullptr || !mxIsDouble(len) || mxIsComplex(len) ||
            mxGetNumberOfDimensions(len) != 2 || mxGetN(len) != S)
            fuzz::finding("a length result of the wrong shape",
                          describeShape(len) + ", S = " + std::to_string(S));
        if (mxGetM(len) > mxGetDimensions(args[0])[0])
            fuzz::finding("more result rows than table rows", describeShape(len));
        if (nlhs == 2) {
            const mxArray *coef = results[1];
            if (coef == nullptr || !mxIsDouble(coef) || !mxIsComplex(coef) ||
                mxGetNumberOfDimensions(coef) != 2 || mxGetM(coef) != mxGetM(len) ||
                mxGetN(coef) != S)
                fuzz::finding("a coefficient result of the wrong shape",
                              describeShape(coef) + " vs " + describeShape(len));
        }
        // The results belong to the caller and must be destroyed before the live count is
        // compared, or they would be counted as leaks.
        for (mxArray *r : results)
            if (r != nullptr)
                mxDestroyArray(r);
    }
    fuzz::checkNothingLive(arraysWithArguments, "after the call");
    for (mxArray *a : args)
        mxDestroyArray(a);
    fuzz::checkNothingLive(arraysBefore, "after destroying the arguments");
    return 0;
}
