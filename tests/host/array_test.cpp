// The stand-in host's array library: classes, shapes, structures, storage
// and the guard-page placement of element data.

#include "host_loader.h"
#include "host_internal.h"
#include "matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One row per array class with element data: what a new array of class id must report about
// itself. The pointer in is holds that class's own query, so the tests can put the query of one
// row to an array made from another.
struct ClassCase {
    mxClassID id;
    size_t elementSize;
    const char *name;
    bool numeric;
    bool (*is)(const mxArray *);
};

// Row order matters: the numeric suite is instantiated from a pointer range over the first ten
// rows. A new numeric class has to go before the logical row, and the 10 in that range has to grow
// with it.
const ClassCase kNumericAndFlat[] = {
    {mxDOUBLE_CLASS, 8, "double", true, mxIsDouble},  {mxSINGLE_CLASS, 4, "single", true, mxIsSingle},
    {mxINT8_CLASS, 1, "int8", true, mxIsInt8},        {mxUINT8_CLASS, 1, "uint8", true, mxIsUint8},
    {mxINT16_CLASS, 2, "int16", true, mxIsInt16},     {mxUINT16_CLASS, 2, "uint16", true, mxIsUint16},
    {mxINT32_CLASS, 4, "int32", true, mxIsInt32},     {mxUINT32_CLASS, 4, "uint32", true, mxIsUint32},
    {mxINT64_CLASS, 8, "int64", true, mxIsInt64},     {mxUINT64_CLASS, 8, "uint64", true, mxIsUint64},
    {mxLOGICAL_CLASS, 1, "logical", false, mxIsLogical}, {mxCHAR_CLASS, 2, "char", false, mxIsChar},
};

// With bytes equal to 0 the loop never runs and the answer is true without touching data, so
// zero-byte blocks can be passed here.
bool allZero(const void *data, size_t bytes)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < bytes; ++i)
        if (p[i])
            return false;
    return true;
}

// True when the first byte after the data starts a new page. With 4096-byte pages, 120 bytes of
// data must start at page offset 3976. For bytes equal to 0 the pointer itself has to be
// page-aligned.
bool endsAtPage(const void *data, size_t bytes)
{
    return ((uintptr_t)data + bytes) % hostPageSize() == 0;
}

// Compares live counts around each test instead of expecting zero, so whatever was alive earlier
// does not matter. Each test must destroy what it creates. A failed ASSERT leaves the body before
// its cleanup, so leak messages after such a failure are usually just its consequence.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { arraysBefore = hostLiveArrayCount(), blocksBefore = hostLiveBlockCount(); }
    void TearDown() override
    {
        EXPECT_EQ(hostLiveArrayCount(), arraysBefore) << "arrays leaked by the test";
        EXPECT_EQ(hostLiveBlockCount(), blocksBefore) << "blocks leaked by the test";
    }
    size_t arraysBefore = 0, blocksBefore = 0;
};

class ClassTest : public ArrayTest, public ::testing::WithParamInterface<ClassCase> {};

// ---- classes ---------------------------------------------------------------

TEST_P(ClassTest, NewArrayHasItsClassAndZeroedDataEndingAtAGuardPage)
{
    const ClassCase &c = GetParam();
    // Fifteen elements give 15, 30, 60 or 120 bytes depending on the class. None of these fills a
    // page, so the data has to be pushed to the end of its page for the placement check to hold.
    mxArray *a = mxCreateNumericMatrix(3, 5, c.id, mxREAL);
    EXPECT_EQ(mxGetClassID(a), c.id);
    EXPECT_STREQ(mxGetClassName(a), c.name);
    EXPECT_EQ(mxGetElementSize(a), c.elementSize);
    EXPECT_EQ(mxIsNumeric(a), c.numeric);
    EXPECT_FALSE(mxIsComplex(a));
    ASSERT_NE(mxGetData(a), nullptr);
    EXPECT_EQ((void *)mxGetPr(a), mxGetData(a)); // also the element pointer of integer arrays
    EXPECT_EQ(mxGetPi(a), nullptr);
    EXPECT_EQ(mxGetImagData(a), nullptr);
    EXPECT_TRUE(allZero(mxGetData(a), 15 * c.elementSize));
    EXPECT_TRUE(endsAtPage(mxGetData(a), 15 * c.elementSize));
    // Placement at the page end keeps elements aligned, because the byte count is a multiple of
    // the element size: 120 bytes before a page boundary is still a multiple of 8.
    EXPECT_EQ((uintptr_t)mxGetData(a) % c.elementSize, 0u);
    mxDestroyArray(a);
}

TEST_P(ClassTest, ExactlyItsOwnClassQueryIsTrue)
{
    const ClassCase &c = GetParam();
    mxArray *a = mxCreateNumericMatrix(1, 1, c.id, mxREAL);
    // Runs all twelve queries on each class, so a query that also accepts a neighbour of the same
    // width, such as int8 for uint8, fails here.
    for (const ClassCase &other : kNumericAndFlat)
        EXPECT_EQ(other.is(a), other.id == c.id) << "query for " << other.name;
    EXPECT_FALSE(mxIsStruct(a));
    EXPECT_FALSE(mxIsCell(a));
    mxDestroyArray(a);
}

class NumericClassTest : public ArrayTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(NumericClassTest, ComplexArrayHasAZeroedImaginaryPlaneOfItsOwn)
{
    const ClassCase &c = GetParam();
    mxArray *a = mxCreateNumericMatrix(2, 7, c.id, mxCOMPLEX);
    EXPECT_TRUE(mxIsComplex(a));
    ASSERT_NE(mxGetImagData(a), nullptr);
    // mxGetPi is typed as a double pointer but must give the plane's address for integer classes
    // too. Only the addresses are compared; nothing is read through the double type.
    EXPECT_EQ((void *)mxGetPi(a), mxGetImagData(a));
    EXPECT_NE(mxGetImagData(a), mxGetData(a));
    EXPECT_TRUE(allZero(mxGetImagData(a), 14 * c.elementSize));
    // Each plane needs a page end of its own. If the two planes lay back to back, an overrun of
    // the first would land in the second unnoticed.
    EXPECT_TRUE(endsAtPage(mxGetImagData(a), 14 * c.elementSize));
    mxDestroyArray(a);
}

// Test name suffixes in GoogleTest must be unique and made of letters, digits and underscores,
// which the class names in the table satisfy.
std::string className(const ::testing::TestParamInfo<ClassCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryFlatClass, ClassTest, ::testing::ValuesIn(kNumericAndFlat), className);
// The numeric classes lead the table; logical and char arrays are never complex.
INSTANTIATE_TEST_SUITE_P(EveryNumericClass, NumericClassTest, ::testing::ValuesIn(kNumericAndFlat, kNumericAndFlat + 10),
                         className);

TEST_F(ArrayTest, LogicalAndCharArraysAreNeverComplex)
{
    for (mxClassID id : {mxLOGICAL_CLASS, mxCHAR_CLASS}) {
        // The complex flag is passed on purpose: for these two classes it is dropped and a real
        // array comes back, rather than an error.
        mxArray *a = mxCreateNumericMatrix(2, 2, id, mxCOMPLEX);
        EXPECT_FALSE(mxIsComplex(a));
        EXPECT_EQ(mxGetImagData(a), nullptr);
        mxDestroyArray(a);
    }
}

TEST_F(ArrayTest, StructAndCellHaveNoElementData)
{
    const char *names[] = {"a"};
    mxArray *s = mxCreateStructMatrix(1, 2, 1, names);
    mxArray *c = mxCreateCellMatrix(2, 2);
    EXPECT_TRUE(mxIsStruct(s));
    EXPECT_TRUE(mxIsCell(c));
    EXPECT_STREQ(mxGetClassName(s), "struct");
    EXPECT_STREQ(mxGetClassName(c), "cell");
    EXPECT_FALSE(mxIsNumeric(s));
    for (mxArray *a : {s, c}) {
        EXPECT_EQ(mxGetPr(a), nullptr);
        EXPECT_EQ(mxGetPi(a), nullptr);
        EXPECT_EQ(mxGetData(a), nullptr);
    }
    // Index 3 is the last of the four cells. A cell that was never set reads as null, not as an
    // empty array.
    EXPECT_EQ(mxGetCell(c, 3), nullptr);
    mxDestroyArray(s);
    mxDestroyArray(c);
}

TEST_F(ArrayTest, ScalarsStringsAndLogicalsHoldTheirValues)
{
    mxArray *d = mxCreateDoubleScalar(-2.5);
    mxArray *t = mxCreateLogicalScalar(true);
    mxArray *f = mxCreateLogicalMatrix(2, 3);
    mxArray *s = mxCreateString("Ab~");
    double expected = -2.5;
    EXPECT_EQ(memcmp(mxGetPr(d), &expected, sizeof expected), 0);
    EXPECT_EQ(*(mxLogical *)mxGetData(t), 1);
    // Logical elements take one byte, so 6 is both the element count of the 2x3 matrix and its
    // size in bytes.
    EXPECT_TRUE(allZero(mxGetData(f), 6));
    EXPECT_EQ(mxGetM(s), 1u);
    EXPECT_EQ(mxGetN(s), 3u);
    // The text is a 1x3 row of 16-bit characters; the terminator of the C string is not counted as
    // a column.
    const mxChar *chars = (const mxChar *)mxGetData(s);
    EXPECT_EQ(chars[0], 'A');
    EXPECT_EQ(chars[1], 'b');
    EXPECT_EQ(chars[2], '~');
    for (mxArray *a : {d, t, f, s})
        mxDestroyArray(a);
}

// ---- shapes ----------------------------------------------------------------

struct DimsCase {
    const char *name;
    std::vector<mwSize> given;
    // Trailing ones are dropped, but never below two dimensions. A single dimension gets a second
    // one of 1, and no dimensions at all become 0x0. Ones in front of a larger extent stay, as in
    // 2x1x4.
    std::vector<mwSize> stored;
    size_t n;     // mxGetN: product after the first
    // Product of all stored dimensions, thus also mxGetM times mxGetN: for 2x3x4x5 that is 2 * 60
    // = 120.
    size_t count;
};

const DimsCase kDims[] = {
    {"TwoByThreeByOneIsTwoD", {2, 3, 1}, {2, 3}, 3, 6},
    {"ManyTrailingOnesGo", {2, 3, 1, 1, 1}, {2, 3}, 3, 6},
    {"OneByOneByOneIsOneByOne", {1, 1, 1}, {1, 1}, 1, 1},
    {"InnerOneStays", {2, 1, 4}, {2, 1, 4}, 4, 8},
    {"OnlyTrailingOnesGo", {3, 1, 2, 1}, {3, 1, 2}, 2, 6},
    {"FourD", {2, 3, 4, 5}, {2, 3, 4, 5}, 60, 120},
    {"SecondDimensionOneStays", {4, 1}, {4, 1}, 1, 4},
    {"OneDimensionGetsASecond", {5}, {5, 1}, 1, 5},
    {"NoDimensionsIsEmpty", {}, {0, 0}, 0, 0},
    {"ZeroExtent", {3, 0, 2}, {3, 0, 2}, 0, 0},
};

class DimsTest : public ArrayTest, public ::testing::WithParamInterface<DimsCase> {};

TEST_P(DimsTest, NumericArrayStoresNormalisedDimensions)
{
    const DimsCase &c = GetParam();
    // For the case without dimensions, data() of the empty vector may be null, so creation has to
    // work from the count of 0 alone.
    mxArray *a = mxCreateNumericArray(c.given.size(), c.given.data(), mxUINT16_CLASS, mxREAL);
    // Has to be fatal: the loop below reads as many dimensions as expected, which would run past a
    // shorter stored list.
    ASSERT_EQ(mxGetNumberOfDimensions(a), c.stored.size());
    for (size_t i = 0; i < c.stored.size(); ++i)
        EXPECT_EQ(mxGetDimensions(a)[i], c.stored[i]) << "dimension " << i;
    EXPECT_EQ(mxGetM(a), c.stored[0]);
    EXPECT_EQ(mxGetN(a), c.n);
    EXPECT_EQ(mxGetNumberOfElements(a), c.count);
    EXPECT_EQ(mxIsEmpty(a), c.count == 0);
    mxDestroyArray(a);
}

// Structure arrays are created through a different function, which must follow the same rules as
// the numeric one.
TEST_P(DimsTest, StructArrayStoresNormalisedDimensions)
{
    const DimsCase &c = GetParam();
    const char *names[] = {"f"};
    mxArray *a = mxCreateStructArray(c.given.size(), c.given.data(), 1, names);
    ASSERT_EQ(mxGetNumberOfDimensions(a), c.stored.size());
    EXPECT_EQ(mxGetN(a), c.n);
    EXPECT_EQ(mxGetNumberOfElements(a), c.count);
    mxDestroyArray(a);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DimsTest, ::testing::ValuesIn(kDims),
                         [](const ::testing::TestParamInfo<DimsCase> &info) { return std::string(info.param.name); });

TEST_F(ArrayTest, EmptyArrayDataIsANonNullPointerAtAGuardPage)
{
    for (mxComplexity flag : {mxREAL, mxCOMPLEX}) {
        mxArray *a = mxCreateDoubleMatrix(0, 3, flag);
        ASSERT_NE(mxGetPr(a), nullptr);
        // With no bytes to hold, the pointer is itself the page boundary, so already the first
        // element lies outside the data.
        EXPECT_TRUE(endsAtPage(mxGetPr(a), 0));
        EXPECT_EQ(mxGetPi(a) != nullptr, flag == mxCOMPLEX);
        mxDestroyArray(a);
    }
}

// ---- structures ------------------------------------------------------------

TEST_F(ArrayTest, GetFieldGivesNullForMissingFieldNonStructureAndIndexOutOfRange)
{
    const char *names[] = {"O", "positions"};
    mxArray *s = mxCreateStructMatrix(1, 2, 2, names);
    mxArray *value = mxCreateDoubleScalar(3);
    // From here on the structure owns value; destroying s releases it, which is why the test has
    // no separate destroy for it.
    mxSetField(s, 1, "O", value);
    mxArray *notStruct = mxCreateDoubleMatrix(1, 1, mxREAL);

    EXPECT_EQ(mxGetField(s, 1, "O"), value);
    EXPECT_EQ(mxGetField(s, 0, "O"), nullptr) << "field never set";
    EXPECT_EQ(mxGetField(s, 1, "coefficients"), nullptr) << "missing field";
    EXPECT_EQ(mxGetField(s, 2, "O"), nullptr) << "index out of range";
    EXPECT_EQ(mxGetField(notStruct, 0, "O"), nullptr) << "not a structure";
    // Field numbers start at 0 and follow the order of the names given at creation; an unknown
    // name gives -1.
    EXPECT_EQ(mxGetFieldNumber(s, "positions"), 1);
    EXPECT_EQ(mxGetFieldNumber(s, "nothing"), -1);
    EXPECT_EQ(mxGetNumberOfFields(s), 2);
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 0), "O");
    EXPECT_EQ(mxGetFieldNameByNumber(s, 2), nullptr);
    // The element index comes before the field number: element 1, field 0 is the "O" set above.
    EXPECT_EQ(mxGetFieldByNumber(s, 1, 0), value);
    EXPECT_EQ(mxGetFieldByNumber(s, 1, 5), nullptr);
    mxDestroyArray(s);
    mxDestroyArray(notStruct);
}

TEST_F(ArrayTest, DestroyingAStructureDestroysItsFieldsAndCells)
{
    const char *names[] = {"a", "b"};
    mxArray *s = mxCreateStructMatrix(2, 1, 2, names);
    mxArray *c = mxCreateCellMatrix(1, 2);
    mxSetCell(c, 0, mxCreateString("x"));
    mxSetField(s, 0, "a", mxCreateDoubleMatrix(3, 3, mxCOMPLEX));
    mxSetField(s, 1, "b", c);
    // The four are the structure, the cell array, the string and the complex matrix, which counts
    // once despite its two planes. Two of the structure's fields and one cell stay unset, so
    // destruction also has to cope with empty slots.
    EXPECT_EQ(hostLiveArrayCount(), arraysBefore + 4);
    mxDestroyArray(s); // TearDown proves that all four went
}

TEST_F(ArrayTest, DuplicateIsDeepAndIndependent)
{
    const char *names[] = {"x"};
    mxArray *s = mxCreateStructMatrix(1, 1, 1, names);
    mxArray *x = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
    // The real and imaginary values sit at different indices, so a copy that swapped or shifted
    // the planes would show.
    mxGetPr(x)[1] = 4.0;
    mxGetPi(x)[0] = -1.0;
    mxSetField(s, 0, "x", x);
    mxArray *copy = mxDuplicateArray(s);
    mxArray *cx = mxGetField(copy, 0, "x");
    ASSERT_NE(cx, nullptr);
    EXPECT_NE(cx, x);
    EXPECT_EQ(mxGetPr(cx)[1], 4.0);
    EXPECT_EQ(mxGetPi(cx)[0], -1.0);
    // Changing the original after the copy was made shows that the copy has element data of its
    // own.
    mxGetPr(x)[1] = 5.0;
    EXPECT_EQ(mxGetPr(cx)[1], 4.0);
    mxDestroyArray(s);
    mxDestroyArray(copy);
}

// ---- storage ---------------------------------------------------------------

struct BlockCase {
    // The block is count * size bytes; either factor may be 0.
    size_t count, size;
};

class CallocTest : public ArrayTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(CallocTest, BlockIsValidZeroedAndEndsAtAGuardPage)
{
    const BlockCase &c = GetParam();
    unsigned char *p = (unsigned char *)mxCalloc(c.count, c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, c.count * c.size));
    EXPECT_TRUE(endsAtPage(p, c.count * c.size));
    // Filling the whole block would crash the test if the inaccessible page began too early.
    // Zero-byte blocks are left out, since there is no byte that may be written.
    if (c.count * c.size != 0)
        memset(p, 0x5A, c.count * c.size); // writable to the last byte
    EXPECT_EQ(hostLiveBlockCount(), blocksBefore + 1);
    mxFree(p);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CallocTest,
                         ::testing::Values(BlockCase{0, 8}, BlockCase{5, 0}, BlockCase{1, 1}, BlockCase{3, 4},
                                           BlockCase{3, sizeof(void *)}, BlockCase{7, 8}, BlockCase{1000, 8}));

TEST_F(ArrayTest, ZeroByteBlocksAreDistinctAndFreeable)
{
    void *a = mxCalloc(0, 1);
    void *b = mxCalloc(0, 1);
    void *m = mxMalloc(0);
    // Two live blocks must differ in address even when they hold nothing, because the address is
    // all that mxFree gets to tell them apart.
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(m, nullptr);
    mxFree(a);
    mxFree(b);
    mxFree(m);
}

TEST_F(ArrayTest, CallocAlignsBlocksForTheirElementSize)
{
    void *d = mxCalloc(3, sizeof(double));
    void *p = mxCalloc(5, sizeof(void *));
    // Blocks end at a page boundary, so the alignment of the start depends on the size: 24 bytes
    // before the boundary is a multiple of 8.
    EXPECT_EQ((uintptr_t)d % sizeof(double), 0u);
    EXPECT_EQ((uintptr_t)p % sizeof(void *), 0u);
    mxFree(d);
    mxFree(p);
}

} // namespace
