// The stand-in host's loader: results, errors, reclamation, and the faults
// it must catch and report while staying usable.

#include "host_loader.h"
#include "mex.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif
#if !defined(RUNNING_ON_VALGRIND)
// Without the valgrind header the macro is a constant 0, so the fault cases that valgrind cannot
// show are never skipped.
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

// Only absolute paths get the drive prefix; relative ones pass unchanged. Callers take c_str() of
// the returned temporary, which lives until the load call it is passed to has finished.
std::string modulePath(const char *path)
{
#if defined(_WIN32)
    // Build paths are Unix paths; wine reaches them through drive Z:.
    if (path[0] == '/')
        return std::string("Z:") + path;
#endif
    return path;
}

// Builds a 1xN double row. An empty list gives a 1x0 array, used as the empty argument; the copy
// is skipped then because the vector's data pointer may be null.
mxArray *row(std::vector<double> values)
{
    mxArray *a = mxCreateDoubleMatrix(1, values.size(), mxREAL);
    if (!values.empty())
        memcpy(mxGetPr(a), values.data(), values.size() * sizeof(double));
    return a;
}

// Takes over x: it becomes a field and is released together with the structure, so callers must
// not destroy it themselves.
mxArray *structWithX(mxArray *x)
{
    const char *names[] = {"O", "x"};
    mxArray *s = mxCreateStructMatrix(1, 1, 2, names);
    mxSetField(s, 0, "O", mxCreateDoubleScalar(1));
    mxSetField(s, 0, "x", x);
    return s;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different, and a NaN equals itself if
// its bits match.
bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// Loads the probe module once per suite and checks after each test that the counts of live arrays
// and blocks are back where they were. The fixture releases the arguments itself, but results
// belong to the test, which has to call destroyResults or fail in TearDown.
class LoaderTest : public ::testing::Test {
protected:
    // GoogleTest runs this again for each derived suite, so the error and fault suites load the
    // module anew into the same static pointer; the matching teardown unloads it and resets the
    // pointer.
    static void SetUpTestSuite()
    {
        char error[512];
        probe = hostLoadModule(modulePath(HOST_PROBE_MODULE).c_str(), error, sizeof error);
        ASSERT_NE(probe, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        hostUnloadModule(probe);
        probe = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls into a
        // module that failed to load.
        ASSERT_NE(probe, nullptr);
        arraysBefore = hostLiveArrayCount();
        blocksBefore = hostLiveBlockCount();
    }
    void TearDown() override
    {
        // The arguments have to go before the counts are compared, or they would be taken for
        // arrays left behind by the call.
        for (mxArray *a : ownArgs)
            mxDestroyArray(a);
        EXPECT_EQ(hostLiveArrayCount(), arraysBefore) << "arrays outlived the call";
        EXPECT_EQ(hostLiveBlockCount(), blocksBefore) << "blocks outlived the call";
    }

    // Calls the probe with its behaviour name first; the arrays given are
    // the test's, destroyed after the test.
    HostCallStatus call(const char *mode, int nlhs, std::vector<mxArray *> more = {})
    {
        // The behaviour name takes prhs[0], so the first array given by the test is prhs[1], which
        // fault reports call argument 2.
        std::vector<mxArray *> all = {mxCreateString(mode)};
        all.insert(all.end(), more.begin(), more.end());
        // Ownership is recorded before the call, so the arguments are released even if the test
        // stops at a failed assertion. The list grows over several calls in one test.
        ownArgs.insert(ownArgs.end(), all.begin(), all.end());
        // One slot more than the call may write, all preset to the sentinel: with nlhs = 2 there
        // are three slots, and slot 2 must still hold the sentinel afterwards. Results of an
        // earlier call are overwritten here, so they must be destroyed first.
        results.assign((size_t)(nlhs > 1 ? nlhs : 1) + 1, (mxArray *)&sentinel);
        message[0] = 0;
        return hostCall(probe, nlhs, results.data(), (int)all.size(), (const mxArray *const *)all.data(), message,
                        sizeof message);
    }

    void destroyResults()
    {
        // The sentinel is no array and must not reach mxDestroyArray. Other slots are set to null
        // afterwards, so no pointer to a destroyed array stays behind.
        for (mxArray *&r : results)
            if (r != (mxArray *)&sentinel)
                mxDestroyArray(r), r = nullptr;
    }

    static HostModule *probe;
    // Only its address is used, as a marker that cannot equal the address of a real array.
    static int sentinel;
    size_t arraysBefore = 0, blocksBefore = 0;
    std::vector<mxArray *> ownArgs;
    std::vector<mxArray *> results;
    char message[2048];
};

HostModule *LoaderTest::probe = nullptr;
int LoaderTest::sentinel = 0;

// ---- loading ---------------------------------------------------------------

TEST(LoadTest, MissingFileIsRefusedWithItsName)
{
    char error[512];
    HostModule *m = hostLoadModule(modulePath("/nonexistent/dir/none.mexa64").c_str(), error, sizeof error);
    EXPECT_EQ(m, nullptr);
    // The message has to contain the file name, so that a user can see which module failed to
    // load.
    EXPECT_NE(std::string(error).find("none.mexa64"), std::string::npos) << error;
}

TEST(LoadTest, LibraryWithoutGatewayIsRefused)
{
    char error[512];
    HostModule *m = hostLoadModule(modulePath(HOST_NOGATEWAY_MODULE).c_str(), error, sizeof error);
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(std::string(error).find("exports no mexFunction"), std::string::npos) << error;
}

TEST(LoadTest, VersionTextIsReportedWhenExportedAndNullOtherwise)
{
    char error[512];
    HostModule *probe = hostLoadModule(modulePath(HOST_PROBE_MODULE).c_str(), error, sizeof error);
    HostModule *plain = hostLoadModule(modulePath(HOST_PLAIN_MODULE).c_str(), error, sizeof error);
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(hostModuleVersion(probe), nullptr);
    EXPECT_STREQ(hostModuleVersion(probe), "probe 1.0");
    EXPECT_EQ(hostModuleVersion(plain), nullptr);
    EXPECT_NE(hostModuleGateway(plain), nullptr);

    mxArray *result = nullptr;
    // A call without arguments may pass a null argument list along with the count 0.
    EXPECT_EQ(hostCall(plain, 1, &result, 0, nullptr, error, sizeof error), HOST_CALL_OK) << error;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(mxGetPr(result)[0], 42.0);
    mxDestroyArray(result);
    hostUnloadModule(plain);
    hostUnloadModule(probe);
}

// ---- results and errors ----------------------------------------------------

TEST_F(LoaderTest, ResultsComeBackAndBelongToTheCaller)
{
    ASSERT_EQ(call("sum", 2, {row({1.0, 2.0, 3.5})}), HOST_CALL_OK) << message;
    EXPECT_STREQ(message, "");
    ASSERT_NE(results[0], nullptr);
    ASSERT_NE(results[1], nullptr);
    // 1.0 + 2.0 + 3.5 is exactly 6.5 in binary, so comparing bits is fair here.
    EXPECT_TRUE(sameBits(mxGetPr(results[0])[0], 6.5));
    EXPECT_TRUE(sameBits(mxGetPr(results[1])[0], 3.0));
    EXPECT_TRUE(sameBits(mxGetPi(results[1])[0], -1.0));
    EXPECT_EQ(results[2], (mxArray *)&sentinel) << "only max(nlhs, 1) entries are written";
    // Only the two results outlive the call; the module's litter is gone.
    EXPECT_EQ(hostLiveArrayCount(), arraysBefore + 2 + 2);
    // The array count above allows for two arguments, the behaviour name and the row, which the
    // fixture still holds, plus the two results. Blocks have no such allowance, since none can be
    // handed back as a result.
    EXPECT_EQ(hostLiveBlockCount(), blocksBefore);
    destroyResults();
}

TEST_F(LoaderTest, ZeroRequestedResultsStillHandBackSlotZero)
{
    // With nlhs = 0 the gateway still has one slot to fill, and the caller must destroy what comes
    // back in it just as for nlhs = 1.
    ASSERT_EQ(call("sum", 0, {row({4.0})}), HOST_CALL_OK) << message;
    ASSERT_NE(results[0], nullptr);
    EXPECT_EQ(mxGetPr(results[0])[0], 4.0);
    destroyResults();
}

TEST_F(LoaderTest, StructureResultKeepsItsFieldsWithTrailingSingletonDropped)
{
    ASSERT_EQ(call("structure", 1), HOST_CALL_OK) << message;
    const mxArray *s = results[0];
    ASSERT_TRUE(mxIsStruct(s));
    const mxArray *m = mxGetField(s, 0, "matrix");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mxGetNumberOfDimensions(m), 2u);
    EXPECT_EQ(mxGetN(m), 3u);
    EXPECT_EQ(mxGetPr(m)[5], 5.5);
    EXPECT_TRUE(mxIsChar(mxGetField(s, 0, "text")));
    const mxArray *c = mxGetField(s, 0, "cells");
    ASSERT_TRUE(mxIsCell(c));
    // An unset cell must survive the return as null while its neighbour keeps its logical array.
    EXPECT_EQ(mxGetCell(c, 0), nullptr);
    EXPECT_TRUE(mxIsLogical(mxGetCell(c, 1)));
    destroyResults(); // the fixture proves the fields went with it
}

struct ErrorCase {
    const char *mode;
    const char *text;
};

class ErrorTest : public LoaderTest, public ::testing::WithParamInterface<ErrorCase> {};

// Two results are requested so that both slots can be seen to change from the sentinel to null.
// Blocks are checked here, arrays in TearDown.
TEST_P(ErrorTest, ErrorGivesTheExactTextNoResultsAndReclaimsEverything)
{
    EXPECT_EQ(call(GetParam().mode, 2, {row({1.0})}), HOST_CALL_ERROR);
    EXPECT_STREQ(message, GetParam().text);
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_EQ(hostLiveBlockCount(), blocksBefore);
}

// The whole text is compared, so the newline at the end of the first message has to come through
// unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, ErrorTest,
                         ::testing::Values(ErrorCase{"error", "probe: deliberate error\n"},
                                           ErrorCase{"error-id", "value 7 of seven"},
                                           ErrorCase{"no-such-behaviour", "probe: unknown behaviour"},
                                           ErrorCase{"too-many-elements", "Out of memory (element count overflows)."},
                                           ErrorCase{"too-many-bytes", "Out of memory (array too large)."}),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) {
                             // GoogleTest does not accept dashes in test names, so
                             // "too-many-bytes" becomes "too_many_bytes".
                             std::string name = info.param.mode;
                             for (char &ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST_F(LoaderTest, WarningsOfTheCallAreKept)
{
    ASSERT_EQ(call("warn", 1), HOST_CALL_OK) << message;
    EXPECT_STREQ(hostLastCallWarnings(), "first warning\nsecond warning\n");
    destroyResults();
    // The second call gives no warnings and must leave the text empty: it belongs to the latest
    // call and does not pile up. The 1x0 row also makes this a sum over no elements.
    ASSERT_EQ(call("sum", 1, {row({})}), HOST_CALL_OK) << message;
    EXPECT_STREQ(hostLastCallWarnings(), "");
    destroyResults();
}

TEST_F(LoaderTest, ZeroByteCallocDuringACallIsValid)
{
    ASSERT_EQ(call("calloc-zero", 1), HOST_CALL_OK) << message;
    EXPECT_EQ(*(mxLogical *)mxGetData(results[0]), 1);
    destroyResults();
}

// Counterpart of the RoundingLeftUp fault: the state a call leaves behind is what counts, so a
// gateway may change it for a while if it puts it back.
TEST_F(LoaderTest, FloatingPointStateChangedAndRestoredIsNoFault)
{
    EXPECT_EQ(call("fp-restored", 1), HOST_CALL_OK) << message;
    destroyResults();
}

// ---- faults ----------------------------------------------------------------

struct FaultCase {
    const char *name;
    const char *mode;
    int nlhs;
    // Builds the arrays anew for each test. Arrays stored in this static table would be created at
    // program start and destroyed by the fixture after their first use.
    std::function<std::vector<mxArray *>()> arguments;
    std::vector<const char *> mentions; // the report names all of these
    bool valgrindShowsIt = true;        // valgrind ignores flush-to-zero and x87 precision
};

// Expected byte offsets name the first byte after the data, so they equal its size: 24 for three
// doubles, 5 for five uint8 elements, 32 for one plane of a 2x2 double matrix, 16 for a field of
// two doubles. Reports give arguments counted from 1 and, in brackets, the slot counted from 0.
const FaultCase kFaults[] = {
    {"ReadPastDoubleArgument", "read-past", 1, [] { return std::vector<mxArray *>{row({1, 2, 3})}; },
     {"read past the end of the data of argument 2 (prhs[1])", "double 1x3", "byte offset 24"}},
    {"ReadPastOddUint8Argument", "read-past", 1,
     [] { return std::vector<mxArray *>{mxCreateNumericMatrix(5, 1, mxUINT8_CLASS, mxREAL)}; },
     {"read past the end of the data of argument 2", "uint8 5x1", "byte offset 5"}},
    {"ReadPastUint16Argument", "read-past", 1,
     [] {
         // 2 * 3 * 2 = 12 elements of two bytes each put the end of the data at byte 24.
         mwSize dims[3] = {2, 3, 2};
         return std::vector<mxArray *>{mxCreateNumericArray(3, dims, mxUINT16_CLASS, mxREAL)};
     },
     {"read past the end of the data of argument 2", "uint16 2x3x2", "byte offset 24"}},
    {"ReadPastImaginaryPlane", "read-past-imag", 1,
     [] { return std::vector<mxArray *>{mxCreateDoubleMatrix(2, 2, mxCOMPLEX)}; },
     {"read past the end of the imaginary data of argument 2", "byte offset 32"}},
    {"ReadEmptyArgument", "read-past", 1, [] { return std::vector<mxArray *>{row({})}; },
     {"read past the end of the data of argument 2", "double 1x0", "beyond its 0 byte(s)"}},
    {"ReadPastStructureField", "read-field-past", 1, [] { return std::vector<mxArray *>{structWithX(row({1, 2}))}; },
     {"read past the end of the data of argument 2 (prhs[1]), field \"x\"", "byte offset 16"}},
    {"WriteIntoArgument", "write-arg", 1, [] { return std::vector<mxArray *>{row({7, 8})}; },
     {"write into the data of argument 2", "read-only"}},
    {"WriteIntoStructureField", "write-field", 1, [] { return std::vector<mxArray *>{structWithX(row({7}))}; },
     {"write into the data of argument 2 (prhs[1]), field \"x\""}},
    {"WriteArgumentDimensions", "write-dims", 1, [] { return std::vector<mxArray *>{row({1, 2})}; },
     {"argument 2 (prhs[1]) was changed", "dimensions"}},
    {"WritePastCreatedArray", "write-past-created", 1, [] { return std::vector<mxArray *>{}; },
     {"write past the end of the data of an array the module created during the call", "double 1x3",
      "byte offset 24"}},
    {"WritePastCallocBlock", "write-past-calloc", 1, [] { return std::vector<mxArray *>{}; },
     {"write past the end of a", "block from mxCalloc"}},
    {"WriteResultSlotOneWithNlhsZero", "write-slot-1", 0, [] { return std::vector<mxArray *>{}; },
     {"write result slot 1 (plhs[1])", "only 1 slot for nlhs = 0"}},
    {"WriteResultSlotOneWithNlhsOne", "write-slot-1", 1, [] { return std::vector<mxArray *>{}; },
     {"write result slot 1 (plhs[1])", "only 1 slot for nlhs = 1"}},
    {"ReadArgumentSlotBeyondNrhs", "read-arg-slot", 1, [] { return std::vector<mxArray *>{row({1})}; },
     {"read argument slot 2 (prhs[2])", "only 2 arguments were given"}},
    {"WildWrite", "wild-write", 1, [] { return std::vector<mxArray *>{}; }, {"write near a null pointer"}},
    {"IntegerDivisionByZero", "divide-by-zero", 1, [] { return std::vector<mxArray *>{}; }, {"arithmetic trap"}},
    {"RoundingLeftUp", "round-up", 1, [] { return std::vector<mxArray *>{}; },
     {"x87 control word changed", "MXCSR changed", "rounding to nearest -> up"}},
    {"FlushToZeroLeftOn", "mxcsr-flush-to-zero", 1, [] { return std::vector<mxArray *>{}; },
     {"MXCSR changed", "flush-to-zero turned on"}, false},
    {"X87PrecisionLeftSingle", "x87-single-precision", 1, [] { return std::vector<mxArray *>{}; },
     {"x87 control word changed", "precision"}, false},
    {"DestroyArgument", "destroy-arg", 1, [] { return std::vector<mxArray *>{row({1})}; },
     {"mxDestroyArray called on an array the module did not create"}},
    {"SetFieldOfArgument", "set-field-of-arg", 1, [] { return std::vector<mxArray *>{structWithX(row({1}))}; },
     {"mxSetField changed an array the module did not create"}},
    {"ArgumentHandedBackAsResult", "return-arg", 1, [] { return std::vector<mxArray *>{row({1})}; },
     {"result slot 0 (plhs[0]) holds argument 2", "which the module did not create"}},
    {"SameArrayInTwoSlots", "same-result-twice", 2, [] { return std::vector<mxArray *>{}; },
     {"result slot 1 (plhs[1]) holds an array that is stored more than once"}},
    {"DestroyedArrayAsResult", "destroyed-result", 1, [] { return std::vector<mxArray *>{}; },
     {"result slot 0 (plhs[0]) holds a pointer that is no live array"}},
};

// Lets GoogleTest print a case by its name; otherwise it would dump the bytes of the struct. It is
// found by argument lookup, so it has to stay in the namespace of FaultCase.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FaultTest : public LoaderTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, IsReportedWithoutResultsAndTheHostStaysUsable)
{
    const FaultCase &c = GetParam();
    // The skip returns from the test, so it has to come before the arguments are built: until
    // call() takes them over, nobody would release them.
    if (!c.valgrindShowsIt && RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "valgrind does not emulate this floating-point control";
    std::vector<mxArray *> given = c.arguments();
    // Copies of the arguments' real data, taken before the call to show afterwards that a caught
    // write changed nothing.
    std::vector<std::vector<unsigned char>> before;
    for (mxArray *a : given) {
        const unsigned char *data = (const unsigned char *)mxGetData(a); // null for a structure
        // For a structure both ends of the range are null, which gives an empty copy that the
        // comparison below passes over.
        before.emplace_back(data, data ? data + mxGetNumberOfElements(a) * mxGetElementSize(a) : data);
    }

    ASSERT_EQ(call(c.mode, c.nlhs, given), HOST_CALL_FAULT) << message;
    // Copied because the second call below reuses the message buffer.
    std::string report = message;
    RecordProperty("report", report);
    for (const char *m : c.mentions)
        EXPECT_NE(report.find(m), std::string::npos) << "missing \"" << m << "\" in: " << report;
    // Slot 0 is checked for nlhs = 0 too. After a fault the slots must be null, not the sentinel
    // and not an array from the interrupted call.
    for (int i = 0; i < (c.nlhs > 1 ? c.nlhs : 1); ++i)
        EXPECT_EQ(results[(size_t)i], nullptr);
    for (size_t k = 0; k < given.size(); ++k) {
        // Empty copies come from structures and from arrays without elements; neither has bytes to
        // compare.
        if (!before[k].empty()) {
            EXPECT_EQ(memcmp(before[k].data(), mxGetData(given[k]), before[k].size()), 0);
        }
    }
    // Matters most for the round-up case, where the gateway leaves another rounding mode behind;
    // without the reset, later tests would calculate with it.
    EXPECT_EQ(fegetround(), FE_TONEAREST) << "the floating-point state is put back";

    // The host goes on serving calls, and the arguments are writable again.
    if (!given.empty() && mxGetData(given[0]) && mxGetNumberOfElements(given[0]) > 0)
        ((unsigned char *)mxGetData(given[0]))[0] = 0;
    // A normal call right after the fault, in the same process and on the same module. 0.25, 0.5
    // and their sum are exact in binary, so the bits must match.
    ASSERT_EQ(call("sum", 1, {row({0.25, 0.5})}), HOST_CALL_OK) << message;
    EXPECT_TRUE(sameBits(mxGetPr(results[0])[0], 0.75));
    destroyResults();
}

INSTANTIATE_TEST_SUITE_P(Caught, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// ---- gateways linked into the program --------------------------------------

int g_innerStatus = -1;
// Carries the outcome of the inner call out to the test, because the gateway signature leaves no
// room for it.
char g_innerMessage[256];

// Adds the first element of each argument, so each must be a double array with at least one
// element. Without arguments the result is 0.
void linkedSum(int, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    double sum = 0;
    for (int k = 0; k < nrhs; ++k)
        sum += mxGetPr(prhs[k])[0];
    plhs[0] = mxCreateDoubleScalar(sum);
}

// Given a scalar, x[1] starts 8 bytes in, just past the data. The volatile accesses keep the
// compiler from dropping a load whose value is never used; without the load there would be no
// fault to catch.
void linkedOverread(int, mxArray *[], int, const mxArray *prhs[])
{
    const volatile double *x = mxGetPr(prhs[0]);
    volatile double sink = x[1];
    (void)sink;
}

// Tries to start a second call while the host is still inside the first. It ignores the refusal
// and returns a result, so the outer call can end normally.
void linkedNested(int, mxArray *plhs[], int, const mxArray *[])
{
    mxArray *r = nullptr;
    g_innerStatus = hostCallFunction(linkedSum, 1, &r, 0, nullptr, g_innerMessage, sizeof g_innerMessage);
    plhs[0] = mxCreateDoubleScalar(1);
}

// Leaves a block unfreed on purpose, so the host has something to reclaim. mexErrMsgTxt does not
// return, so no result is ever set.
void linkedError(int, mxArray *[], int, const mxArray *[])
{
    mxCalloc(100, 1);
    mexErrMsgTxt("linked: stop");
}

TEST(LinkedGatewayTest, CalledWithTheSameProtection)
{
    // Counts are taken by hand because this test does not use the loader fixture.
    size_t arrays = hostLiveArrayCount(), blocks = hostLiveBlockCount();
    mxArray *a = mxCreateDoubleScalar(1.5), *b = mxCreateDoubleScalar(2.0);
    const mxArray *args[] = {a, b};
    mxArray *r = nullptr;
    char message[512];

    ASSERT_EQ(hostCallFunction(linkedSum, 1, &r, 2, args, message, sizeof message), HOST_CALL_OK) << message;
    EXPECT_EQ(mxGetPr(r)[0], 3.5);
    mxDestroyArray(r);

    // No behaviour name is passed to linked gateways, so the scalar is argument 1 here, not 2.
    EXPECT_EQ(hostCallFunction(linkedOverread, 1, &r, 1, args, message, sizeof message), HOST_CALL_FAULT);
    EXPECT_NE(std::string(message).find("read past the end of the data of argument 1 (prhs[0])"), std::string::npos)
        << message;
    // Before this call r still pointed to the destroyed result of the first one, so null shows
    // that the host cleared the slot.
    EXPECT_EQ(r, nullptr);

    EXPECT_EQ(hostCallFunction(linkedError, 1, &r, 0, nullptr, message, sizeof message), HOST_CALL_ERROR);
    EXPECT_STREQ(message, "linked: stop");

    mxDestroyArray(a);
    mxDestroyArray(b);
    EXPECT_EQ(hostLiveArrayCount(), arrays);
    // Also covers the 100-byte block that linkedError left behind.
    EXPECT_EQ(hostLiveBlockCount(), blocks);
}

TEST(LinkedGatewayTest, ACallInsideACallIsRefused)
{
    mxArray *r = nullptr;
    char message[512];
    // Refusing the inner call must not harm the outer one, which still succeeds and delivers its
    // result.
    ASSERT_EQ(hostCallFunction(linkedNested, 1, &r, 0, nullptr, message, sizeof message), HOST_CALL_OK) << message;
    EXPECT_EQ(g_innerStatus, HOST_CALL_FAULT);
    EXPECT_NE(std::string(g_innerMessage).find("already running"), std::string::npos) << g_innerMessage;
    mxDestroyArray(r);
}

// Uses the address of an array that no longer exists. linkedSum would read through it at once, so
// the host has to find out before it enters the gateway. No result is made, so there is nothing to
// destroy at the end.
TEST(LinkedGatewayTest, DeadArgumentIsRefusedBeforeTheCall)
{
    mxArray *a = mxCreateDoubleScalar(1);
    mxDestroyArray(a);
    const mxArray *args[] = {a};
    mxArray *r = nullptr;
    char message[512];
    EXPECT_EQ(hostCallFunction(linkedSum, 1, &r, 1, args, message, sizeof message), HOST_CALL_FAULT);
    EXPECT_NE(std::string(message).find("argument 1 is no live array"), std::string::npos) << message;
}

} // namespace
