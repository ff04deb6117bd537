// Small helpers shared by the unit tests: bitwise double comparison, values
// the optimiser cannot see through, and the building blocks of a scene
// (path table, boxes, request) for the evaluation tests.
#ifndef RAYEVAL_TESTS_UNIT_SUPPORT_H
#define RAYEVAL_TESTS_UNIT_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <math.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation.h"
#include "general.h"
#include "matrix.h"
#ifdef RAYEVAL_WITH_ORACLE
#include "straightforward_walk.h"
#endif

namespace unit {

inline uint64_t bitsOf(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::string describe(double value)
{
    char text[96];
    snprintf(text, sizeof text, "%.17g (%a, bits 0x%016llx)", value, value,
             static_cast<unsigned long long>(bitsOf(value)));
    return text;
}

// Equal bit patterns: tells +0 from -0 and accepts a NaN only as the very
// same NaN.
inline ::testing::AssertionResult SameBits(const char *actualText, const char *expectedText,
                                           double actual, double expected)
{
    if (bitsOf(actual) == bitsOf(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualText << " is " << describe(actual) << "\n  expected " << expectedText
           << " = " << describe(expected);
}

#define EXPECT_SAME_BITS(actual, expected) EXPECT_PRED_FORMAT2(::unit::SameBits, actual, expected)

// Read back through a volatile, so that the compiler cannot fold the libm
// calls at build time: an expected value and the value under test must both
// come from the run-time mathematics library of the build under test.
inline double opaque(double value)
{
    volatile double v = value;
    return v;
}

// The polar product, step by step, for the expected values whose last bits
// depend on the mathematics library (arc tangent, cosine, sine): computed
// here at run time with the same library as the code under test, so that
// the comparison can stay bitwise on every platform.
inline void polarProduct(double &re, double &im, double aRe, double aIm, double bRe, double bIm)
{
    aRe = opaque(aRe);
    aIm = opaque(aIm);
    bRe = opaque(bRe);
    bIm = opaque(bIm);
    const double magA = sqrt(aRe * aRe + aIm * aIm);
    const double magB = sqrt(bRe * bRe + bIm * bIm);
    const double tA = atan(aIm / aRe);
    const double tB = atan(bIm / bRe);
    const double halfA = aRe < 0.0 ? 3.141592653589793 : 0.0;
    const double halfB = bRe < 0.0 ? 3.141592653589793 : 0.0;
    const double theta = (tB + (tA + halfA)) + halfB;
    const double m = magA * magB;
    re = m * cos(theta);
    im = m * sin(theta);
}

// One box: its x, y and z intervals, each two bounds in either order.
struct Box {
    double x[2];
    double y[2];
    double z[2];
};

// The three parallel reference lists of an ObstacleSet, over boxes that the
// caller keeps alive.
struct BoxLists {
    std::vector<const double *> x, y, z;

    BoxLists() {}
    explicit BoxLists(const std::vector<Box> &boxes)
    {
        for (const Box &b : boxes)
            add(b);
    }
    void add(const Box &b)
    {
        x.push_back(b.x);
        y.push_back(b.y);
        z.push_back(b.z);
    }
    uint32_t count() const { return static_cast<uint32_t>(x.size()); }
    ObstacleSet set()
    {
        ObstacleSet s;
        s.count = count();
        s.xIntervals = x.empty() ? 0 : x.data();
        s.yIntervals = y.empty() ? 0 : y.data();
        s.zIntervals = z.empty() ? 0 : z.data();
        return s;
    }
};

// A path table given by its values, column-major, rows x columns x pages;
// stored in either element width on request.
struct PathTable {
    uint32_t rows = 0, columns = 0, pages = 1;
    std::vector<uint16_t> values;
    std::vector<uint8_t> bytes;   // the 8-bit copy
    std::vector<uint16_t> words;  // the 16-bit copy

    // pageRows[g][r] is row r of page g: class, then the point columns.
    static PathTable fromPages(uint32_t columns,
                               const std::vector<std::vector<std::vector<uint16_t>>> &pageRows)
    {
        PathTable t;
        t.columns = columns;
        t.pages = static_cast<uint32_t>(pageRows.size());
        t.rows = pageRows.empty() ? 0 : static_cast<uint32_t>(pageRows[0].size());
        t.values.assign(static_cast<size_t>(t.rows) * columns * t.pages, 0);
        for (uint32_t g = 0; g < t.pages; ++g) {
            EXPECT_EQ(pageRows[g].size(), t.rows) << "every page has the same row count";
            for (uint32_t r = 0; r < t.rows && r < pageRows[g].size(); ++r) {
                EXPECT_EQ(pageRows[g][r].size(), columns) << "row " << r << " of page " << g;
                for (uint32_t j = 0; j < columns && j < pageRows[g][r].size(); ++j)
                    t.values[r + t.rows * (j + columns * g)] = pageRows[g][r][j];
            }
        }
        return t;
    }
    static PathTable fromRows(uint32_t columns, const std::vector<std::vector<uint16_t>> &rows)
    {
        return fromPages(columns, {rows});
    }

    const void *data(bool eightBit)
    {
        if (values.empty())
            return 0;  // an empty host array may well have no data at all
        if (eightBit) {
            bytes.assign(values.begin(), values.end());
            for (uint16_t v : values)
                EXPECT_LE(v, 255u) << "value does not fit an 8-bit table";
            return bytes.data();
        }
        words = values;
        return words.data();
    }
};

// A scene: V scene columns of O points, coefficients real or complex, and
// the start and end point of every selection entry.
struct Scene {
    uint32_t pointCount = 0;
    uint32_t sceneColumns = 1;
    std::vector<double> positions;  // 3 x V x O
    std::vector<double> coeffRe;    // O x V
    std::vector<double> coeffIm;    // O x V, used when isComplex
    bool isComplex = false;
    std::vector<double> starts;     // 3 x S
    std::vector<double> ends;       // 3 x S
    std::vector<int32_t> selection;

    double *position(uint32_t point, uint32_t column)
    {
        return &positions[3 * ((column - 1) + sceneColumns * (point - 1))];
    }
    void setPoint(uint32_t point, uint32_t column, double x, double y, double z)
    {
        double *p = position(point, column);
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }
    void setCoefficient(uint32_t point, uint32_t column, double re, double im = 0.0)
    {
        coeffRe[(point - 1) + pointCount * (column - 1)] = re;
        coeffIm[(point - 1) + pointCount * (column - 1)] = im;
    }
    void resize(uint32_t points, uint32_t columns)
    {
        pointCount = points;
        sceneColumns = columns;
        positions.assign(3 * static_cast<size_t>(points) * columns, 0.0);
        coeffRe.assign(static_cast<size_t>(points) * columns, 0.0);
        coeffIm.assign(static_cast<size_t>(points) * columns, 0.0);
    }
    void addEntry(int32_t column, std::initializer_list<double> start,
                  std::initializer_list<double> end)
    {
        selection.push_back(column);
        starts.insert(starts.end(), start);
        ends.insert(ends.end(), end);
    }
};

inline EvaluationRequest makeRequest(Scene &scene, PathTable &table, bool eightBit,
                                     uint8_t requestedClass, ObstacleSet obstacles)
{
    EvaluationRequest r;
    r.paths = table.data(eightBit);
    r.rows = table.rows;
    r.columns = table.columns;
    r.isThreeDimensional = table.pages > 1;
    r.isEightBit = eightBit;
    r.pointCount = scene.pointCount;
    r.positions = scene.positions.empty() ? 0 : scene.positions.data();
    r.coefficientsRe = scene.coeffRe.empty() ? 0 : scene.coeffRe.data();
    r.coefficientsIm = scene.isComplex && !scene.coeffIm.empty() ? scene.coeffIm.data() : 0;
    r.starts = scene.starts.empty() ? 0 : scene.starts.data();
    r.ends = scene.ends.empty() ? 0 : scene.ends.data();
    r.requestedClass = requestedClass;
    r.sceneColumnCount = scene.sceneColumns;
    r.selectionCount = static_cast<uint32_t>(scene.selection.size());
    r.selection = scene.selection.empty() ? 0 : scene.selection.data();
    r.obstacles = obstacles;
    return r;
}

inline ObstacleSet noObstacles()
{
    ObstacleSet s;
    s.count = 0;
    s.xIntervals = 0;
    s.yIntervals = 0;
    s.zIntervals = 0;
    return s;
}

// The two results of one dispatcher call, released when the test is done
// with them.
struct Results {
    mxArray *lengths = 0;
    mxArray *coefficients = 0;

    Results() {}
    Results(const Results &) = delete;
    Results &operator=(const Results &) = delete;
    Results(Results &&other) : lengths(other.lengths), coefficients(other.coefficients)
    {
        other.lengths = 0;
        other.coefficients = 0;
    }
    ~Results()
    {
        if (lengths)
            mxDestroyArray(lengths);
        if (coefficients)
            mxDestroyArray(coefficients);
    }

    size_t rows() const { return mxGetM(lengths); }
    size_t columns() const { return mxGetN(lengths); }
    double length(size_t i, size_t k) const { return mxGetPr(lengths)[i + rows() * k]; }
    double re(size_t i, size_t k) const { return mxGetPr(coefficients)[i + rows() * k]; }
    double im(size_t i, size_t k) const { return mxGetPi(coefficients)[i + rows() * k]; }
};

inline Results evaluate(const EvaluationRequest &request)
{
    Results results;
    get_lencoeff(&results.lengths, &results.coefficients, request);
    return results;
}

#ifdef RAYEVAL_WITH_ORACLE
// The straightforward walk, which screens with the swap-to-front on the
// request's own lists: what the lists look like afterwards tells which
// segments it screened.
inline Results evaluateStraightforward(const EvaluationRequest &request)
{
    Results results;
    straightforward::get_lencoeff(&results.lengths, &results.coefficients, request);
    return results;
}
#endif

// Both results have the shape rows x columns, the length result real and
// the coefficient result complex.
inline ::testing::AssertionResult HasShape(const Results &results, size_t rows, size_t columns)
{
    if (results.lengths == 0 || results.coefficients == 0)
        return ::testing::AssertionFailure() << "a result was not handed back";
    const size_t lm = mxGetM(results.lengths), ln = mxGetN(results.lengths);
    const size_t cm = mxGetM(results.coefficients), cn = mxGetN(results.coefficients);
    if (lm != rows || ln != columns || cm != rows || cn != columns)
        return ::testing::AssertionFailure()
               << "lengths are " << lm << " x " << ln << ", coefficients " << cm << " x " << cn
               << "; expected " << rows << " x " << columns;
    if (mxGetNumberOfDimensions(results.lengths) != 2 ||
        mxGetNumberOfDimensions(results.coefficients) != 2)
        return ::testing::AssertionFailure() << "results are not two-dimensional";
    if (!mxIsDouble(results.lengths) || mxIsComplex(results.lengths))
        return ::testing::AssertionFailure() << "the length result is not a real double array";
    if (!mxIsDouble(results.coefficients) || !mxIsComplex(results.coefficients))
        return ::testing::AssertionFailure()
               << "the coefficient result is not a complex double array";
    return ::testing::AssertionSuccess();
}

// Every plane of both results bit for bit equal.
inline ::testing::AssertionResult SameResults(const Results &a, const Results &b)
{
    if (a.rows() != b.rows() || a.columns() != b.columns())
        return ::testing::AssertionFailure() << "shapes differ: " << a.rows() << " x "
                                             << a.columns() << " and " << b.rows() << " x "
                                             << b.columns();
    for (size_t k = 0; k < a.columns(); ++k)
        for (size_t i = 0; i < a.rows(); ++i) {
            const double pairs[3][2] = {{a.length(i, k), b.length(i, k)},
                                        {a.re(i, k), b.re(i, k)},
                                        {a.im(i, k), b.im(i, k)}};
            static const char *const names[3] = {"length", "real part", "imaginary part"};
            for (int p = 0; p < 3; ++p)
                if (bitsOf(pairs[p][0]) != bitsOf(pairs[p][1]))
                    return ::testing::AssertionFailure()
                           << names[p] << " of cell (" << i << ", " << k << ") differs: "
                           << describe(pairs[p][0]) << " and " << describe(pairs[p][1]);
        }
    return ::testing::AssertionSuccess();
}

}  // namespace unit

#endif  // RAYEVAL_TESTS_UNIT_SUPPORT_H
