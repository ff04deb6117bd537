// Case-file arrays to and from the stand-in host's arrays, for the
// programs that run case files through modules loaded by the loader.
#ifndef RAYEVAL_TESTS_CASE_HOST_H
#define RAYEVAL_TESTS_CASE_HOST_H

#include <stdint.h>

#include <vector>

#include "case_file.h"
#include "matrix.h"

namespace casefile {

// Converts case-file arrays, whose numbers are all doubles, into host arrays of the class each one
// names, and back again. toHost creates the array and has fillPlane write its real and, if
// complex, imaginary values; fromHost reads them through readPlane. Both plane functions choose
// the element type from the class and hand over to a template that casts value by value. The two
// class lists must stay the same, or a class could be sent to a module but not read back.
template <typename T>
inline void fillValues(void *data, const std::vector<double> &values)
{
    T *out = static_cast<T *>(data);
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<T>(values[i]);
}

template <typename T>
inline void readValues(const void *data, size_t n, std::vector<double> &values)
{
    const T *in = static_cast<const T *>(data);
    values.resize(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = static_cast<double>(in[i]);
}

inline void fillPlane(mxClassID cls, void *data, const std::vector<double> &values)
{
    // The count comes from values, not from the host array, so values must hold no more elements
    // than the array's dimensions give; Reader::array sizes both planes that way.
    if (data == nullptr || values.empty())
        return;
    switch (cls) {
    case mxDOUBLE_CLASS: fillValues<double>(data, values); break;
    case mxSINGLE_CLASS: fillValues<float>(data, values); break;
    case mxINT8_CLASS: fillValues<int8_t>(data, values); break;
    case mxUINT8_CLASS: case mxLOGICAL_CLASS: fillValues<uint8_t>(data, values); break;
    case mxINT16_CLASS: fillValues<int16_t>(data, values); break;
    case mxUINT16_CLASS: case mxCHAR_CLASS: fillValues<uint16_t>(data, values); break;
    case mxINT32_CLASS: fillValues<int32_t>(data, values); break;
    case mxUINT32_CLASS: fillValues<uint32_t>(data, values); break;
    // Other classes, 64-bit integers among them, keep the contents the array was created with.
    default: break;
    }
}

inline void readPlane(mxClassID cls, const void *data, size_t n, std::vector<double> &values)
{
    // Cleared first, so an absent or empty plane leaves no earlier values behind.
    values.clear();
    if (data == nullptr || n == 0)
        return;
    switch (cls) {
    case mxDOUBLE_CLASS: readValues<double>(data, n, values); break;
    case mxSINGLE_CLASS: readValues<float>(data, n, values); break;
    case mxINT8_CLASS: readValues<int8_t>(data, n, values); break;
    case mxUINT8_CLASS: case mxLOGICAL_CLASS: readValues<uint8_t>(data, n, values); break;
    case mxINT16_CLASS: readValues<int16_t>(data, n, values); break;
    case mxUINT16_CLASS: case mxCHAR_CLASS: readValues<uint16_t>(data, n, values); break;
    case mxINT32_CLASS: readValues<int32_t>(data, n, values); break;
    case mxUINT32_CLASS: readValues<uint32_t>(data, n, values); break;
    default: break;
    }
}

inline mxArray *toHost(const Array &a)
{
    if (a.cls == mxSTRUCT_CLASS) {
        // A field that is not present is not there at all, as an Octave
        // or MATLAB structure cannot hold a field without a value.
        std::vector<const char *> names;
        for (size_t i = 0; i < a.names.size(); ++i)
            if (a.present[i])
                names.push_back(a.names[i].c_str());
        mxArray *s = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
        // The structure owns the field arrays from here on, so a caller destroys only the
        // outermost array.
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

inline Array fromHost(const mxArray *m)
{
    Array a;
    // A null result keeps class 0, the case file's mark for no array.
    if (m == nullptr)
        return a;
    a.cls = mxGetClassID(m);
    a.complexData = mxIsComplex(m);
    const mwSize *dims = mxGetDimensions(m);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(m); ++i)
        a.dims.push_back(static_cast<uint32_t>(dims[i]));
    const size_t n = mxGetNumberOfElements(m);
    // The same n serves both planes: a complex 2 x 3 array gives six values in re and six in im.
    readPlane(static_cast<mxClassID>(a.cls), mxGetData(m), n, a.re);
    if (a.complexData)
        readPlane(static_cast<mxClassID>(a.cls), mxGetImagData(m), n, a.im);
    return a;
}

} // namespace casefile

#endif // RAYEVAL_TESTS_CASE_HOST_H
