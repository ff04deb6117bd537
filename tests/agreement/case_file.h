// The files the agreement run passes between builds: cases (argument lists
// for rayeval and intersects) and results (what each build answered).
//
// Everything is little-endian 32-bit integers and IEEE doubles, so that
// the native programs, the 32-bit Linux and Windows programs and an Octave
// script read and write the same bytes.  Numeric data always travels as
// doubles; every value used is exact in a double.
//
//   cases file:   "RVAC" int32 count, then per case:
//                 int32 module (0 rayeval, 1 intersects), int32 nlhs,
//                 int32 nrhs, nrhs arrays
//   results file: "RVAR" int32 count, then per case:
//                 int32 status (0 results, 1 error, 2 fault, 3 skipped),
//                 then for 1 and 2: int32 length and the text's bytes;
//                 for 0: int32 nout and nout arrays (a missing result is
//                 an array of class 0)
//   array:        int32 class (mxClassID numbering; 0 none), then
//                 numeric, logical, char: int32 complex, int32 ndim,
//                   ndim int32 dims, the real values, the imaginary values
//                 struct (1 x 1 only): int32 nfields, per field int32
//                   name length, the name, int32 present, the array
#ifndef RAYEVAL_TESTS_CASE_FILE_H
#define RAYEVAL_TESTS_CASE_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "matrix.h"

namespace casefile {

struct Array {
    int32_t cls = 0; // mxClassID; 0: no array
    bool complexData = false;
    std::vector<uint32_t> dims;
    std::vector<double> re, im;
    std::vector<std::string> names; // struct fields
    std::vector<Array> fields;
    std::vector<bool> present;      // false: the structure has no such field

    size_t count() const
    {
        size_t n = 1;
        for (uint32_t d : dims)
            n *= d;
        return n;
    }
};

struct Case {
    int32_t module = 0; // 0 rayeval, 1 intersects
    int32_t nlhs = 2;
    std::vector<Array> args;
};

enum { kResults = 0, kError = 1, kFault = 2, kSkipped = 3 };

struct Outcome {
    int32_t status = kSkipped;
    std::string text;
    std::vector<Array> outputs;
};

// ---- writing

class Writer {
public:
    explicit Writer(FILE *f) : f_(f) {}
    void i32(int32_t v)
    {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        fwrite(b, 1, 4, f_);
    }
    void f64(double d)
    {
        uint64_t u;
        memcpy(&u, &d, 8);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(u >> (8 * i));
        fwrite(b, 1, 8, f_);
    }
    void bytes(const std::string &s)
    {
        i32(static_cast<int32_t>(s.size()));
        fwrite(s.data(), 1, s.size(), f_);
    }
    void array(const Array &a)
    {
        i32(a.cls);
        if (a.cls == 0)
            return;
        if (a.cls == mxSTRUCT_CLASS) {
            i32(static_cast<int32_t>(a.names.size()));
            for (size_t i = 0; i < a.names.size(); ++i) {
                bytes(a.names[i]);
                i32(a.present[i] ? 1 : 0);
                if (a.present[i])
                    array(a.fields[i]);
            }
            return;
        }
        i32(a.complexData ? 1 : 0);
        i32(static_cast<int32_t>(a.dims.size()));
        for (uint32_t d : a.dims)
            i32(static_cast<int32_t>(d));
        for (double d : a.re)
            f64(d);
        if (a.complexData)
            for (double d : a.im)
                f64(d);
    }

private:
    FILE *f_;
};

// ---- reading

class Reader {
public:
    explicit Reader(FILE *f) : f_(f) {}
    bool ok() const { return ok_; }
    int32_t i32()
    {
        uint8_t b[4] = {0, 0, 0, 0};
        ok_ = ok_ && fread(b, 1, 4, f_) == 4;
        return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    }
    double f64()
    {
        uint8_t b[8] = {0};
        ok_ = ok_ && fread(b, 1, 8, f_) == 8;
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | b[i];
        double d;
        memcpy(&d, &u, 8);
        return d;
    }
    std::string bytes()
    {
        const int32_t n = i32();
        if (!ok_ || n < 0 || n > (1 << 20)) {
            ok_ = false;
            return std::string();
        }
        std::string s(static_cast<size_t>(n), '\0');
        ok_ = ok_ && fread(&s[0], 1, s.size(), f_) == s.size();
        return s;
    }
    Array array(int depth = 0)
    {
        Array a;
        a.cls = i32();
        if (!ok_ || a.cls == 0)
            return a;
        if (a.cls == mxSTRUCT_CLASS) {
            const int32_t n = i32();
            if (n < 0 || n > 64 || depth > 4) {
                ok_ = false;
                return a;
            }
            for (int32_t i = 0; i < n && ok_; ++i) {
                a.names.push_back(bytes());
                const bool has = i32() != 0;
                a.present.push_back(has);
                a.fields.push_back(has ? array(depth + 1) : Array());
            }
            return a;
        }
        a.complexData = i32() != 0;
        const int32_t ndim = i32();
        if (ndim < 0 || ndim > 16) {
            ok_ = false;
            return a;
        }
        for (int32_t i = 0; i < ndim; ++i)
            a.dims.push_back(static_cast<uint32_t>(i32()));
        const size_t n = a.count();
        if (n > (1u << 24)) {
            ok_ = false;
            return a;
        }
        a.re.resize(n);
        for (double &d : a.re)
            d = f64();
        if (a.complexData) {
            a.im.resize(n);
            for (double &d : a.im)
                d = f64();
        }
        return a;
    }

private:
    FILE *f_;
    bool ok_ = true;
};

// A numeric array of the given class and dimensions; complex when im is
// given.
inline Array numeric(int32_t cls, std::vector<uint32_t> dims, std::vector<double> re,
                     std::vector<double> im = std::vector<double>())
{
    Array a;
    a.cls = cls;
    a.dims = dims;
    a.re = re;
    a.complexData = !im.empty();
    a.im = im;
    return a;
}

// A 1 x 1 struct with these fields, in this order, all present.
inline Array structOf(std::vector<std::pair<std::string, Array>> fields)
{
    Array s;
    s.cls = mxSTRUCT_CLASS;
    for (auto &f : fields) {
        s.names.push_back(f.first);
        s.present.push_back(true);
        s.fields.push_back(f.second);
    }
    return s;
}

inline bool readMagic(FILE *f, const char *magic)
{
    char m[4];
    return fread(m, 1, 4, f) == 4 && memcmp(m, magic, 4) == 0;
}

inline bool readCases(const char *path, std::vector<Case> &cases)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    bool good = readMagic(f, "RVAC");
    Reader r(f);
    const int32_t n = good ? r.i32() : 0;
    for (int32_t i = 0; good && i < n && r.ok(); ++i) {
        Case c;
        c.module = r.i32();
        c.nlhs = r.i32();
        const int32_t nrhs = r.i32();
        for (int32_t k = 0; k < nrhs && r.ok(); ++k)
            c.args.push_back(r.array());
        cases.push_back(c);
    }
    good = good && r.ok() && cases.size() == static_cast<size_t>(n);
    fclose(f);
    return good;
}

inline bool readOutcomes(const char *path, std::vector<Outcome> &outcomes)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    bool good = readMagic(f, "RVAR");
    Reader r(f);
    const int32_t n = good ? r.i32() : 0;
    for (int32_t i = 0; good && i < n && r.ok(); ++i) {
        Outcome o;
        o.status = r.i32();
        if (o.status == kError || o.status == kFault) {
            o.text = r.bytes();
        } else if (o.status == kResults) {
            const int32_t nout = r.i32();
            for (int32_t k = 0; k < nout && r.ok(); ++k)
                o.outputs.push_back(r.array());
        }
        outcomes.push_back(o);
    }
    good = good && r.ok() && outcomes.size() == static_cast<size_t>(n);
    fclose(f);
    return good;
}

// ---- whole files

inline bool writeCases(const char *path, const std::vector<Case> &cases)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    fwrite("RVAC", 1, 4, f);
    Writer w(f);
    w.i32(static_cast<int32_t>(cases.size()));
    for (const Case &c : cases) {
        w.i32(c.module);
        w.i32(c.nlhs);
        w.i32(static_cast<int32_t>(c.args.size()));
        for (const Array &a : c.args)
            w.array(a);
    }
    return fclose(f) == 0;
}

inline bool writeOutcomes(const char *path, const std::vector<Outcome> &outcomes)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    fwrite("RVAR", 1, 4, f);
    Writer w(f);
    w.i32(static_cast<int32_t>(outcomes.size()));
    for (const Outcome &o : outcomes) {
        w.i32(o.status);
        if (o.status == kError || o.status == kFault) {
            w.bytes(o.text);
        } else if (o.status == kResults) {
            w.i32(static_cast<int32_t>(o.outputs.size()));
            for (const Array &a : o.outputs)
                w.array(a);
        }
    }
    return fclose(f) == 0;
}

} // namespace casefile

#endif // RAYEVAL_TESTS_CASE_FILE_H
