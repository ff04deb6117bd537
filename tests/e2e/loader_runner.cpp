// Runs the end-to-end cases against the module files through our loader:
// each case's arguments become host arrays, the module is called under the
// loader's watch (guarded data, read-only arguments, exactly max(nlhs, 1)
// result slots, floating-point control state checked), and the outcome is
// compared with the case: the exact error text, or every result slot
// written, bit for bit, and none beyond.
//
//   e2e_loader_runner [gtest flags] --rayeval=<module file> [--intersects=<module file>]
//                     [--rayeval_check=<module file>]
//
// Cases of a module whose file is not given are not registered.  The
// rayeval cases also run against rayeval_check, rayeval's gateway without
// the evaluation, when its file is given: every list rayeval refuses it
// refuses with the same text, and every list rayeval evaluates it answers
// with true alone.
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases.h"
#include "host_loader.h"

namespace {

using e2e::Array;
using e2e::Case;
using e2e::Cls;

// Maps the table's class to the host's. Both directions rely on it: build creates arrays with it
// and differences checks a returned array's class against it, so a new Cls value needs an entry
// here as well as in storeValues and loadValues.
mxClassID classId(Cls cls)
{
    switch (cls) {
    case Cls::Double: return mxDOUBLE_CLASS;
    case Cls::Single: return mxSINGLE_CLASS;
    case Cls::Int8: return mxINT8_CLASS;
    case Cls::Uint8: return mxUINT8_CLASS;
    case Cls::Int16: return mxINT16_CLASS;
    case Cls::Uint16: return mxUINT16_CLASS;
    case Cls::Int32: return mxINT32_CLASS;
    case Cls::Uint32: return mxUINT32_CLASS;
    case Cls::Int64: return mxINT64_CLASS;
    case Cls::Uint64: return mxUINT64_CLASS;
    case Cls::Logical: return mxLOGICAL_CLASS;
    case Cls::Char: return mxCHAR_CLASS;
    case Cls::Struct: return mxSTRUCT_CLASS;
    case Cls::Cell: return mxCELL_CLASS;
    }
    // Reached only for a value that is none of the enumerators, since every one of them returns
    // above.
    return mxUNKNOWN_CLASS;
}

// Converts the table's doubles to the element type T and writes them in order. The buffer must
// hold at least v.size() elements of T, and each value must lie within T's range, because
// converting an out-of-range double to an integer type is undefined.
template <typename T> void store(void *data, const std::vector<double> &v)
{
    T *out = static_cast<T *>(data);
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<T>(v[i]);
}

// Picks the element type for one plane of data. It writes as many elements as v holds without
// looking at the array's dimensions, so the table must supply one value per element. Struct and
// cell have no plane of numbers and are left alone.
void storeValues(Cls cls, void *data, const std::vector<double> &v)
{
    if (v.empty())
        return; // an empty array may have no data at all
    switch (cls) {
    case Cls::Double: store<double>(data, v); break;
    case Cls::Single: store<float>(data, v); break;
    case Cls::Int8: store<int8_t>(data, v); break;
    case Cls::Uint8: store<uint8_t>(data, v); break;
    case Cls::Int16: store<int16_t>(data, v); break;
    case Cls::Uint16: store<uint16_t>(data, v); break;
    case Cls::Int32: store<int32_t>(data, v); break;
    case Cls::Uint32: store<uint32_t>(data, v); break;
    case Cls::Int64: store<int64_t>(data, v); break;
    case Cls::Uint64: store<uint64_t>(data, v); break;
    case Cls::Logical: store<mxLogical>(data, v); break;
    case Cls::Char: store<mxChar>(data, v); break;
    case Cls::Struct:
    case Cls::Cell: break;
    }
}

// Turns a table entry into a host array, calling itself for struct fields and cell elements.
// Children are handed to their parent, so the caller destroys only the array returned here and the
// whole tree goes with it.
mxArray *build(const Array &a)
{
    std::vector<mwSize> dims(a.dims.begin(), a.dims.end());
    if (a.cls == Cls::Struct) {
        // These pointers borrow the characters of a.fieldNames, which stay alive throughout the
        // call because a is a reference to the caller's array.
        std::vector<const char *> names;
        for (const std::string &n : a.fieldNames)
            names.push_back(n.c_str());
        mxArray *s = mxCreateStructArray(dims.size(), dims.data(), static_cast<int>(names.size()), names.data());
        // Fields are set by number, so each element's values must follow the order of fieldNames:
        // with names {"a", "b"}, elements[i][1] becomes field b of element i.
        for (size_t i = 0; i < a.elements.size(); ++i)
            for (size_t f = 0; f < a.elements[i].size(); ++f)
                mxSetFieldByNumber(s, i, static_cast<int>(f), build(a.elements[i][f]));
        return s;
    }
    if (a.cls == Cls::Cell) {
        // Only the first two dimensions are passed on, so a cell in the table must be written as a
        // matrix, with at least two entries in dims.
        mxArray *c = mxCreateCellMatrix(dims[0], dims[1]);
        for (size_t i = 0; i < a.elements.size(); ++i)
            mxSetCell(c, i, build(a.elements[i][0]));
        return c;
    }
    mxArray *m = mxCreateNumericArray(dims.size(), dims.data(), classId(a.cls), a.complex ? mxCOMPLEX : mxREAL);
    storeValues(a.cls, mxGetData(m), a.re);
    // Real and imaginary parts live in two separate blocks, so each is filled by its own call; the
    // second block is asked for only when the array was created complex.
    if (a.complex)
        storeValues(a.cls, mxGetImagData(m), a.im);
    return m;
}

// The host drops trailing singleton dimensions beyond the second, as every
// host does; the cases are written that way already, but compare alike.
std::vector<uint64_t> normal(std::vector<uint64_t> d)
{
    // {2, 3, 1, 1} becomes {2, 3}, while {4, 1} keeps its last 1 because two dimensions always
    // remain, and {2, 1, 3} is unchanged because its last dimension is not 1.
    while (d.size() > 2 && d.back() == 1)
        d.pop_back();
    return d;
}

std::string dimsText(const std::vector<uint64_t> &d)
{
    std::ostringstream s;
    for (size_t i = 0; i < d.size(); ++i)
        s << (i ? "x" : "") << d[i];
    return s.str();
}

// Compares one value in one of two ways. With tolerance 0 the bits decide, so 0.0 and -0.0 differ
// and a NaN matches a NaN of the same bit pattern. With a tolerance, a NaN on either side makes
// diff NaN and the result false.
bool sameDouble(double got, double expected, double tolerance)
{
    if (tolerance == 0.0)
        return memcmp(&got, &expected, sizeof got) == 0;
    const double scale = expected < 0 ? -expected : expected;
    const double diff = got > expected ? got - expected : expected - got;
    // The allowance is relative for expected values above 1 in magnitude and absolute below that,
    // which keeps it from vanishing near zero. With tolerance 1e-12, an expected 200 allows 2e-10
    // and an expected 0.001 still allows 1e-12.
    return diff <= tolerance * (scale > 1.0 ? scale : 1.0);
}

// The counterpart of store: widens n elements to double so that every class is compared by the
// same code. A single comes back exactly as stored, so 0.5 in the table matches bit for bit,
// whereas 0.1 would return as about 0.10000000149.
template <typename T> std::vector<double> load(const void *data, size_t n)
{
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(static_cast<double>(static_cast<const T *>(data)[i]));
    return v;
}

std::vector<double> loadValues(Cls cls, const void *data, size_t n)
{
    // The data pointer of an empty array may be null, so it is not touched.
    if (n == 0)
        return {};
    switch (cls) {
    case Cls::Double: return load<double>(data, n);
    case Cls::Single: return load<float>(data, n);
    case Cls::Int8: return load<int8_t>(data, n);
    case Cls::Uint8: return load<uint8_t>(data, n);
    case Cls::Int16: return load<int16_t>(data, n);
    case Cls::Uint16: return load<uint16_t>(data, n);
    case Cls::Int32: return load<int32_t>(data, n);
    case Cls::Uint32: return load<uint32_t>(data, n);
    case Cls::Int64: return load<int64_t>(data, n);
    case Cls::Uint64: return load<uint64_t>(data, n);
    case Cls::Logical: return load<mxLogical>(data, n);
    case Cls::Char: return load<mxChar>(data, n);
    case Cls::Struct:
    case Cls::Cell: break;
    }
    return {};
}

// Describes every difference between a host array and the expected one;
// "" when they match.
std::string differences(const mxArray *got, const Array &expected, double tolerance, const std::string &what)
{
    if (!got)
        return what + ": missing\n";
    std::ostringstream out;
    // The class is settled first because the data is later read through the element type of the
    // expected class; with another class the bytes would be misread.
    if (mxGetClassID(got) != classId(expected.cls))
        return what + ": class " + mxGetClassName(got) + ", expected " + e2e::className(expected.cls) + "\n";
    std::vector<uint64_t> dims;
    const mwSize *d = mxGetDimensions(got);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(got); ++i)
        dims.push_back(d[i]);
    // Equal sizes are a condition for the loops below, which index the expected values by the host
    // array's element count. Only the expected side is trimmed; the host's dimensions are taken as
    // reported.
    if (dims != normal(expected.dims))
        return what + ": size " + dimsText(dims) + ", expected " + dimsText(normal(expected.dims)) + "\n";
    if (expected.cls == Cls::Struct || expected.cls == Cls::Cell) {
        for (size_t i = 0; i < expected.elements.size(); ++i)
            for (size_t f = 0; f < expected.elements[i].size(); ++f) {
                // Struct fields are fetched by name, so their order in the host array does not
                // matter. A null child is passed on and reported as missing by the recursive call.
                const mxArray *child = expected.cls == Cls::Cell
                                           ? mxGetCell(got, i)
                                           : mxGetField(got, i, expected.fieldNames[f].c_str());
                // Nested values are compared bit for bit whatever tolerance the outer array has.
                // The label grows with the depth and counts from 1, as in "argument 1(2).name" for
                // field name of the second element.
                out << differences(child, expected.elements[i][f], 0.0,
                                   what + "(" + std::to_string(i + 1) + ")" +
                                       (expected.cls == Cls::Struct ? "." + expected.fieldNames[f] : ""));
            }
        return out.str();
    }
    // Checked before any values are read, so the imaginary block is requested only from an array
    // that has one. The conditional turns the host's answer into a plain bool for the comparison.
    if ((mxIsComplex(got) ? true : false) != expected.complex)
        return what + (expected.complex ? ": real, expected complex\n" : ": complex, expected real\n");
    const size_t n = mxGetNumberOfElements(got);
    const std::vector<double> re = loadValues(expected.cls, mxGetData(got), n);
    const std::vector<double> im = expected.complex ? loadValues(expected.cls, mxGetImagData(got), n)
                                                    : std::vector<double>();
    for (size_t i = 0; i < n; ++i) {
        if (!sameDouble(re[i], expected.re[i], tolerance))
            out << what << " element " << i + 1 << ": real part " << re[i] << ", expected " << expected.re[i]
                << "\n";
        if (expected.complex && !sameDouble(im[i], expected.im[i], tolerance))
            out << what << " element " << i + 1 << ": imaginary part " << im[i] << ", expected "
                << expected.im[i] << "\n";
    }
    return out.str();
}

// Shows a newline as a backslash and an n, so that a message of several lines stays on one line in
// the test output.
std::string printable(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// One call of one case, from building the arguments to the final count of live arrays. It keeps
// its own copy of the case but only borrows the module, which must stay loaded until all tests
// have run.
class CaseTest : public testing::Test {
public:
    CaseTest(HostModule *module, const Case &c, bool errorUnwinds = false)
        : module_(module), case_(c), errorUnwinds_(errorUnwinds)
    {
    }

    void TestBody() override
    {
        hostSetErrorUnwinds(errorUnwinds_);
        // Both counts are taken before the first argument is built, so the comparison at the end
        // covers the arguments and their children as well as whatever the call creates.
        const size_t arraysBefore = hostLiveArrayCount();
        const size_t blocksBefore = hostLiveBlockCount();
        std::vector<mxArray *> args;
        for (const Array &a : case_.args)
            args.push_back(build(a));
        // A call with nlhs 0 still offers one slot, and nlhs 3 offers three. All start as null,
        // which is how an unwritten slot is recognised afterwards.
        const int slots = case_.nlhs > 1 ? case_.nlhs : 1;
        std::vector<mxArray *> results(static_cast<size_t>(slots), nullptr);
        char message[4096];
        const HostCallStatus status =
            hostCall(module_, case_.nlhs, results.data(), static_cast<int>(args.size()),
                     const_cast<const mxArray *const *>(args.data()), message, sizeof message);

        if (!case_.error.empty()) {
            // One side is made a std::string so that the names are compared by content rather than
            // by address, and a failure shows the status in words together with the module's
            // message.
            EXPECT_EQ(hostCallStatusName(HOST_CALL_ERROR), std::string(hostCallStatusName(status)))
                << printable(message);
            EXPECT_EQ(printable(case_.error), printable(message));
        } else {
            // Leaves the test at once on any other status, because the result slots are worth
            // inspecting only after a call that succeeded.
            ASSERT_EQ(hostCallStatusName(HOST_CALL_OK), std::string(hostCallStatusName(status)))
                << printable(message);
            for (int i = 0; i < slots; ++i) {
                const std::string what = "result slot " + std::to_string(i);
                // With nlhs 2 and a single expected result, slot 0 is compared and slot 1 must
                // still be null.
                if (static_cast<size_t>(i) < case_.results.size())
                    EXPECT_EQ("", differences(results[static_cast<size_t>(i)],
                                              case_.results[static_cast<size_t>(i)], case_.tolerance, what));
                else
                    EXPECT_EQ(nullptr, results[static_cast<size_t>(i)]) << what << " written";
            }
        }
        // The arguments hold what they held before the call.
        for (size_t k = 0; k < args.size(); ++k)
            EXPECT_EQ("", differences(args[k], case_.args[k], 0.0, "argument " + std::to_string(k + 1)));

        for (mxArray *r : results)
            mxDestroyArray(r);
        for (mxArray *a : args)
            mxDestroyArray(a);
        // Meaningful only once results and arguments have both been destroyed: any array still
        // counted here was left behind by the call.
        EXPECT_EQ(arraysBefore, hostLiveArrayCount()) << "arrays outlive the call";
        EXPECT_EQ(blocksBefore, hostLiveBlockCount()) << "storage blocks outlive the call";
        // The setting lives in the host, not in this test, so it is put back for the next one.
        hostSetErrorUnwinds(0);
    }

private:
    HostModule *module_;
    Case case_;
    bool errorUnwinds_;
};

// Checks the version string the loader finds in a module: none is expected on Windows, and exactly
// this text elsewhere.
class VersionTest : public testing::Test {
public:
    explicit VersionTest(HostModule *module) : module_(module) {}
    void TestBody() override
    {
#if defined(_WIN32)
        EXPECT_EQ(nullptr, hostModuleVersion(module_));
#else
        ASSERT_NE(nullptr, hostModuleVersion(module_));
        EXPECT_STREQ("MATLAB R14 native", hostModuleVersion(module_));
#endif
    }

private:
    HostModule *module_;
};

// A rayeval case as rayeval_check must meet it: the same error, or the one
// result true (a 1 x 1 logical) in place of the lengths and coefficients.
Case checkOnly(const Case &c)
{
    // The copy keeps the arguments, nlhs and the size requirement. With nlhs 2 the single result
    // therefore also demands that slot 1 stays unwritten.
    Case k = c;
    if (k.error.empty()) {
        Array yes;
        yes.cls = Cls::Logical;
        yes.dims = {1, 1};
        yes.re = {1.0};
        k.results = {yes};
        k.tolerance = 0.0;
    }
    return k;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the loop below: it removes the flags it recognises from argv, and
    // whatever is left is taken as a module option or refused.
    testing::InitGoogleTest(&argc, argv);
    std::map<std::string, HostModule *> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") != 0 || eq == std::string::npos) {
            fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
        // Splits at the first equals sign, so the path may contain others. For "--rayeval=a.mex"
        // the sign is at index 9 and substr(2, 7) gives "rayeval". The name is not checked against
        // a list; one that no case uses gets only the version test.
        const std::string name = arg.substr(2, eq - 2);
        const std::string path = arg.substr(eq + 1);
        char error[1024];
        HostModule *module = hostLoadModule(path.c_str(), error, sizeof error);
        if (!module) {
            fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error);
            return 2;
        }
        modules[name] = module;
    }
    // Without this check a run with no modules would register no tests and could pass for a
    // success.
    if (modules.empty()) {
        fprintf(stderr, "usage: %s --rayeval=<module> [--intersects=<module>] [--rayeval_check=<module>]\n",
                argv[0]);
        return 2;
    }
    // Tests are registered at run time because the modules are known only from the command line.
    // Each factory captures the pointer by value, and the framework deletes the test it returns.
    for (const auto &m : modules) {
        HostModule *module = m.second;
        testing::RegisterTest("Version", m.first.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [module]() -> testing::Test * { return new VersionTest(module); });
    }
    std::vector<Case> cases = e2e::allCases();
    // The loop walks a fresh table rather than cases itself, since push_back may reallocate the
    // vector being iterated.
    if (modules.count("rayeval_check"))
        for (const Case &c : e2e::allCases())
            if (c.module == "rayeval") {
                cases.push_back(checkOnly(c));
                cases.back().module = "rayeval_check";
                // The prefix keeps these apart from the rayeval tests, which have the same case
                // names: group "Foo" becomes "CheckFoo".
                cases.back().group = "Check" + c.group;
            }
    for (const Case &c : cases) {
        auto found = modules.find(c.module);
        // Where mwSize has 4 bytes, a dimension beyond 32 bits would be cut short when build
        // copies dims, and the module would see a different array than the case describes.
        if (found == modules.end() || (c.needs64BitSizes && sizeof(mwSize) < 8))
            continue;
        HostModule *module = found->second;
        // The lambda captures the case by value because c refers to an element of cases, so the
        // factory does not depend on that vector.
        testing::RegisterTest(c.group.c_str(), c.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [module, c]() -> testing::Test * { return new CaseTest(module, c); });
#if !defined(_WIN32)
        // Hosts built around C++ end an erroring call by unwinding through
        // the module with an exception: every error must survive that too.
        if (!c.error.empty())
            testing::RegisterTest((c.group + "Unwinding").c_str(), c.name.c_str(), nullptr, nullptr, __FILE__,
                                  __LINE__,
                                  [module, c]() -> testing::Test * { return new CaseTest(module, c, true); });
#endif
    }
    const int status = RUN_ALL_TESTS();
    // Unloading waits until every test is done, as the tests call into the modules through plain
    // pointers.
    for (const auto &m : modules)
        hostUnloadModule(m.second);
    return status;
}
