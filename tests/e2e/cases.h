// The end-to-end cases of both modules, as plain data that knows nothing of
// any host: every runner (our loader, natively and under wine, and Octave
// through the exported script) turns the same table into its own arrays.
#ifndef E2E_CASES_H
#define E2E_CASES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace e2e {

enum class Cls {
    Double, Single, Int8, Uint8, Int16, Uint16, Int32, Uint32, Int64, Uint64,
    Logical, Char, Struct, Cell
};

// One array.  Numeric, logical and char values are held as doubles (every
// value used is exact in a double).  A struct holds per element the values
// of its fields, in the order of fieldNames; a cell holds per element one
// value in elements[i][0].
struct Array {
    Cls cls = Cls::Double;
    std::vector<uint64_t> dims;
    std::vector<double> re;
    std::vector<double> im;
    bool complex = false;
    std::vector<std::string> fieldNames;
    std::vector<std::vector<Array>> elements;
};

uint64_t elementCount(const Array &a);
const char *className(Cls cls);

struct Case {
    std::string group;    // the behaviour it belongs to
    std::string name;     // unique within the group
    std::string module;   // "rayeval" or "intersects"
    int nlhs = 2;
    std::vector<Array> args;
    // Either the exact error text the module reports ...
    std::string error;
    // ... or the results, one per slot the module writes (slot 0 first).
    // Slots past these must stay unwritten.
    std::vector<Array> results;
    // 0: every double compared bit for bit; else the largest relative
    // difference allowed (for values that carry the math library's rounding).
    double tolerance = 0.0;
    // Dimensions beyond 32 bits: only hosts with 64-bit sizes can pass them.
    bool needs64BitSizes = false;
};

std::vector<Case> allCases();

} // namespace e2e

#endif // E2E_CASES_H
