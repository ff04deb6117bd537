// Fuzz target for the intersects gateway, linked in and called through the
// stand-in host's loader (guard pages, read-only arguments, exactly
// max(nlhs, 1) result slots, fault reports instead of crashes).
//
// Every call must end in a 1 x 1 logical in slot 0 holding 0 or 1, or in
// one of the gateway's own messages ("intersects: ... .").  For five
// plausible arguments the answer is also checked against the closed-box
// slab test written out independently.
#include <fenv.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_loader.h"
#include "mex.h"
#include "scene_generator.h"

using fuzz::Bytes;

namespace {

const char *const kNames[] = {"p", "q", "xInterval", "yInterval", "zInterval"};

bool isOwnMessage(const std::string &text)
{
    if (!fuzz::printableAscii(text.c_str()) || !fuzz::endsWith(text, ".") || text.size() > 319)
        return false;
    if (fuzz::startsWith(text.c_str(), "intersects: expected 5 arguments (p, q, xInterval, yInterval, zInterval); got "))
        return true;
    for (int k = 0; k < 5; ++k) {
        std::string prefix = "intersects: argument " + std::to_string(k + 1) + " (" + kNames[k] +
                             ") must be a real double array of at least ";
        if (text.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

// A point (3 values) or an interval (2): mostly a real double vector of at
// least that many values in any orientation, else anything.
mxArray *argument(Bytes &b, int k, bool *plausible)
{
    const mwSize need = k < 2 ? 3 : 2;
    const uint8_t t = b.u8();
    if (t < 215) {
        const mwSize n = t < 200 ? need : fuzz::nearSize(b, need);
        std::vector<mwSize> dims = {n, 1};
        if (t & 1)
            dims = {1, n};
        if (t > 190)
            dims = {n, 1, 1 + b.below(2)};
        return fuzz::numericArray(b, mxDOUBLE_CLASS, dims, false, 0);
    }
    *plausible = false;
    return fuzz::wildArray(b, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes b(data, size);
    const size_t arraysBefore = hostLiveArrayCount();
    const uint8_t shape = b.u8();
    const int nrhs = shape < 220 ? 5 : shape % 9;
    const uint8_t lhs = b.u8();
    const int nlhs = lhs < 200 ? lhs % 2 : lhs < 250 ? lhs % 4 : -1;

    std::vector<mxArray *> args;
    bool plausible = true;
    for (int k = 0; k < nrhs; ++k)
        args.push_back(k < 5 ? argument(b, k, &plausible) : fuzz::wildArray(b, 1));
    const int mode = fuzz::roundingMode(b);
    const size_t arraysWithArguments = hostLiveArrayCount();

    fuzz::Call call;
    fuzz::callAndCheck(call, mexFunction, nlhs, args, mode, isOwnMessage);
    const std::vector<mxArray *> &results = call.results;
    const char *message = call.message;
    if (call.status == HOST_CALL_ERROR) {
        if (nrhs >= 5 && plausible && mxGetNumberOfElements(args[0]) >= 3 &&
            mxGetNumberOfElements(args[1]) >= 3 && mxGetNumberOfElements(args[2]) >= 2 &&
            mxGetNumberOfElements(args[3]) >= 2 && mxGetNumberOfElements(args[4]) >= 2)
            fuzz::finding("valid arguments rejected", message);
    } else {
        const mxArray *hit = results[0];
        if (hit == nullptr || !mxIsLogical(hit) || mxGetM(hit) != 1 || mxGetN(hit) != 1 ||
            mxGetNumberOfDimensions(hit) != 2)
            fuzz::finding("a result that is not a 1 x 1 logical", "");
        const uint8_t answer = *static_cast<const uint8_t *>(mxGetData(hit));
        if (answer > 1)
            fuzz::finding("a logical that is neither 0 nor 1", std::to_string(answer));
        for (size_t r = 1; r < results.size(); ++r)
            if (results[r] != nullptr)
                fuzz::finding("a result slot beyond slot 0 written", std::to_string(r));
        if (nrhs < 5)
            fuzz::finding("results from fewer than 5 arguments", "");
        // Only under round-to-nearest is the slab test's answer fixed.
        if (mode == FE_TONEAREST) {
            const double *d[5];
            for (int k = 0; k < 5; ++k)
                d[k] = mxGetPr(args[k]);
            const bool expected = scenegen::modelMeetsBox(d[0], d[1], d[2], d[3], d[4]);
            if (answer != (expected ? 1 : 0))
                fuzz::finding("an answer that differs from the slab test", std::to_string(answer));
        }
        mxDestroyArray(results[0]);
    }
    fuzz::checkNothingLive(arraysWithArguments, "after the call");
    for (mxArray *a : args)
        mxDestroyArray(a);
    fuzz::checkNothingLive(arraysBefore, "after destroying the arguments");
    return 0;
}
