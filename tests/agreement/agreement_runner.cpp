// Runs the agreement cases through module files loaded by the stand-in
// host's loader and writes what they answered.  The same program is built
// natively, for 32-bit Linux and for 32-bit Windows (run under wine):
//
//   agreement_runner RAYEVAL_MODULE INTERSECTS_MODULE|- CASES RESULTS
//
// With "-" for the intersection module (Windows has none) its cases are
// written as skipped.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_file.h"
#include "host_loader.h"
#include "matrix.h"

using casefile::Array;

namespace {

template <typename T>
void fill(void *data, const std::vector<double> &values)
{
    T *out = static_cast<T *>(data);
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<T>(values[i]);
}

template <typename T>
void read(const void *data, size_t n, std::vector<double> &values)
{
    const T *in = static_cast<const T *>(data);
    values.resize(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = static_cast<double>(in[i]);
}

void fillPlane(mxClassID cls, void *data, const std::vector<double> &values)
{
    if (data == nullptr || values.empty())
        return;
    switch (cls) {
    case mxDOUBLE_CLASS: fill<double>(data, values); break;
    case mxSINGLE_CLASS: fill<float>(data, values); break;
    case mxINT8_CLASS: fill<int8_t>(data, values); break;
    case mxUINT8_CLASS: case mxLOGICAL_CLASS: fill<uint8_t>(data, values); break;
    case mxINT16_CLASS: fill<int16_t>(data, values); break;
    case mxUINT16_CLASS: case mxCHAR_CLASS: fill<uint16_t>(data, values); break;
    case mxINT32_CLASS: fill<int32_t>(data, values); break;
    case mxUINT32_CLASS: fill<uint32_t>(data, values); break;
    default: break;
    }
}

void readPlane(mxClassID cls, const void *data, size_t n, std::vector<double> &values)
{
    values.clear();
    if (data == nullptr || n == 0)
        return;
    switch (cls) {
    case mxDOUBLE_CLASS: read<double>(data, n, values); break;
    case mxSINGLE_CLASS: read<float>(data, n, values); break;
    case mxINT8_CLASS: read<int8_t>(data, n, values); break;
    case mxUINT8_CLASS: case mxLOGICAL_CLASS: read<uint8_t>(data, n, values); break;
    case mxINT16_CLASS: read<int16_t>(data, n, values); break;
    case mxUINT16_CLASS: case mxCHAR_CLASS: read<uint16_t>(data, n, values); break;
    case mxINT32_CLASS: read<int32_t>(data, n, values); break;
    case mxUINT32_CLASS: read<uint32_t>(data, n, values); break;
    default: break;
    }
}

mxArray *toHost(const Array &a)
{
    if (a.cls == mxSTRUCT_CLASS) {
        // A field that is not present is not there at all, as an Octave
        // or MATLAB structure cannot hold a field without a value.
        std::vector<const char *> names;
        for (size_t i = 0; i < a.names.size(); ++i)
            if (a.present[i])
                names.push_back(a.names[i].c_str());
        mxArray *s = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
        for (size_t i = 0; i < a.names.size(); ++i)
            if (a.present[i])
                mxSetField(s, 0, a.names[i].c_str(), toHost(a.fields[i]));
        return s;
    }
    std::vector<mwSize> dims(a.dims.begin(), a.dims.end());
    const mxClassID cls = static_cast<mxClassID>(a.cls);
    mxArray *m = mxCreateNumericArray(dims.size(), dims.data(), cls, a.complexData ? mxCOMPLEX : mxREAL);
    fillPlane(cls, mxGetData(m), a.re);
    if (a.complexData)
        fillPlane(cls, mxGetImagData(m), a.im);
    return m;
}

Array fromHost(const mxArray *m)
{
    Array a;
    if (m == nullptr)
        return a;
    a.cls = mxGetClassID(m);
    a.complexData = mxIsComplex(m);
    const mwSize *dims = mxGetDimensions(m);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(m); ++i)
        a.dims.push_back(static_cast<uint32_t>(dims[i]));
    const size_t n = mxGetNumberOfElements(m);
    readPlane(static_cast<mxClassID>(a.cls), mxGetData(m), n, a.re);
    if (a.complexData)
        readPlane(static_cast<mxClassID>(a.cls), mxGetImagData(m), n, a.im);
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s RAYEVAL_MODULE INTERSECTS_MODULE|- CASES RESULTS\n", argv[0]);
        return 2;
    }
    char error[512];
    HostModule *modules[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (strcmp(argv[1 + i], "-") == 0)
            continue;
        modules[i] = hostLoadModule(argv[1 + i], error, sizeof error);
        if (!modules[i]) {
            fprintf(stderr, "cannot load %s: %s\n", argv[1 + i], error);
            return 1;
        }
    }
    std::vector<casefile::Case> cases;
    if (!casefile::readCases(argv[3], cases)) {
        fprintf(stderr, "cannot read the cases in %s\n", argv[3]);
        return 1;
    }
    std::vector<casefile::Outcome> outcomes;
    size_t counts[4] = {0, 0, 0, 0};
    for (const casefile::Case &c : cases) {
        outcomes.emplace_back();
        casefile::Outcome &o = outcomes.back();
        HostModule *module = modules[c.module == 1 ? 1 : 0];
        if (!module) {
            o.status = casefile::kSkipped;
            ++counts[o.status];
            continue;
        }
        std::vector<mxArray *> args;
        for (const Array &a : c.args)
            args.push_back(toHost(a));
        const int slots = c.nlhs > 1 ? c.nlhs : 1;
        std::vector<mxArray *> results(static_cast<size_t>(slots), nullptr);
        char message[1024];
        const HostCallStatus status = hostCall(module, c.nlhs, results.data(), static_cast<int>(args.size()),
                                               const_cast<const mxArray *const *>(args.data()), message,
                                               sizeof message);
        if (status == HOST_CALL_OK) {
            o.status = casefile::kResults;
            for (mxArray *r : results) {
                o.outputs.push_back(fromHost(r));
                if (r)
                    mxDestroyArray(r);
            }
        } else {
            o.status = status == HOST_CALL_ERROR ? casefile::kError : casefile::kFault;
            o.text = message;
        }
        ++counts[o.status];
        for (mxArray *a : args)
            mxDestroyArray(a);
    }
    if (!casefile::writeOutcomes(argv[4], outcomes)) {
        fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    for (HostModule *m : modules)
        if (m)
            hostUnloadModule(m);
    printf("%zu cases: %zu results, %zu errors, %zu faults, %zu skipped\n", cases.size(), counts[0],
           counts[1], counts[2], counts[3]);
    return counts[casefile::kFault] == 0 ? 0 : 1;
}
