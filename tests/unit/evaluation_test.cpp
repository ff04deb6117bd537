// Path evaluation through the request and the dispatcher, with the results
// created by the stand-in host: admission, result shapes, the walk's
// lengths, coefficients and stop states, both table layouts and widths.
#include <math.h>

#include <algorithm>
#include <vector>

#include "support.h"

namespace {

using unit::BoxLists;
using unit::evaluate;
using unit::evaluateStraightforward;
using unit::HasShape;
using unit::makeRequest;
using unit::noObstacles;
using unit::PathTable;
using unit::Results;
using unit::SameResults;
using unit::Scene;

// ---------------------------------------------------------------------------
// Table access and the admission rule

TEST(PathElement, SixteenBitBytesOneTwoRead513)
{
    const uint8_t bytes[4] = {0, 0, 1, 2};  // two 16-bit elements, native order
    alignas(2) uint8_t aligned[4];
    memcpy(aligned, bytes, sizeof aligned);
    EXPECT_EQ(getPathElement(aligned, 1, 0, 0, 2, 1, false), 513);
    EXPECT_EQ(getPathElement(aligned, 1, 0, 0, 2, 1, true), 0);
    EXPECT_EQ(getPathElement(aligned, 2, 0, 0, 2, 1, true), 1);
    EXPECT_EQ(getPathElement(aligned, 3, 0, 0, 2, 1, true), 2);
}

TEST(PathElement, WidensWithoutSign)
{
    const uint8_t bytes[2] = {255, 128};
    const uint16_t words[2] = {65535, 32769};
    EXPECT_EQ(getPathElement(bytes, 0, 0, 0, 2, 1, true), 255);
    EXPECT_EQ(getPathElement(bytes, 1, 0, 0, 2, 1, true), 128);
    EXPECT_EQ(getPathElement(words, 0, 0, 0, 2, 1, false), 65535);
    EXPECT_EQ(getPathElement(words, 1, 0, 0, 2, 1, false), 32769);
}

// Element (r, j, g) of a rows x columns x pages table is number
// r + rows * (j + columns * g); a two-dimensional table is read with page 0
// and a column count of 1.
TEST(PathElement, ColumnMajorAddressing)
{
    uint8_t bytes[2 * 3 * 2];
    uint16_t words[2 * 3 * 2];
    for (int n = 0; n < 12; ++n) {
        bytes[n] = static_cast<uint8_t>(n + 1);
        words[n] = static_cast<uint16_t>(1000 + n);
    }
    const struct {
        uint32_t r, j, g, rows, columns, number;
    } cases[] = {{0, 0, 0, 2, 3, 0}, {1, 0, 0, 2, 3, 1}, {0, 1, 0, 2, 3, 2},  {1, 2, 0, 2, 3, 5},
                 {0, 0, 1, 2, 3, 6}, {1, 2, 1, 2, 3, 11}, {1, 2, 0, 2, 1, 5}, {0, 5, 0, 2, 1, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.r << ", " << c.j << ", " << c.g << ") of "
                                        << c.rows << " x " << c.columns);
        EXPECT_EQ(getPathElement(bytes, c.r, c.j, c.g, c.rows, c.columns, true), c.number + 1);
        EXPECT_EQ(getPathElement(words, c.r, c.j, c.g, c.rows, c.columns, false),
                  1000 + c.number);
    }
}

TEST(AdmissionRule, ClassAndFirstPoint)
{
    const struct {
        uint16_t pathClass, firstPoint;
        uint8_t requested;
        bool admitted;
    } cases[] = {
        {3, 5, 3, true},    {0, 5, 3, true},    {4, 5, 3, false},   {3, 0, 3, false},
        {0, 0, 3, false},   {0, 5, 0, true},    {3, 5, 0, false},   {259, 5, 3, false},
        {256, 5, 0, false}, {255, 1, 255, true}, {511, 1, 255, false}, {0, 65535, 7, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAdmittedPath(c.pathClass, c.firstPoint, c.requested), c.admitted)
            << "class " << c.pathClass << ", first point " << c.firstPoint << ", requested "
            << int(c.requested);
}

// ---------------------------------------------------------------------------
// The example setting: p1 = (1, 0, 0), p2 = (1, 1, 0), p3 = (0, 1, 0), real
// coefficients 0.5, 0.5, 2, one selection entry from (0, 0, 0) to (0, 2, 0),
// class-0 rows, requested class 0.

Scene exampleScene(double c1 = 0.5, double c2 = 0.5, double c3 = 2.0)
{
    Scene s;
    s.resize(3, 1);
    s.setPoint(1, 1, 1, 0, 0);
    s.setPoint(2, 1, 1, 1, 0);
    s.setPoint(3, 1, 0, 1, 0);
    s.setCoefficient(1, 1, c1);
    s.setCoefficient(2, 1, c2);
    s.setCoefficient(3, 1, c3);
    s.addEntry(1, {0, 0, 0}, {0, 2, 0});
    return s;
}

// Boxes of the example setting.  The tripwires meet exactly one segment
// that a stopped walk must not screen: had it been screened, the box would
// have been swapped to the front of the set.
enum ExampleBox { DECOY, FIRST, MIDDLE, LAST, DIAGONAL, LAST_FROM_P3, AFTER_P1 };
const unit::Box kExampleBoxes[] = {
    /* DECOY        */ {{10, 11}, {10, 11}, {10, 11}},            // meets nothing
    /* FIRST        */ {{0.4, 0.6}, {-0.1, 0.1}, {-0.1, 0.1}},    // start -> p1
    /* MIDDLE       */ {{0.9, 1.1}, {0.4, 0.6}, {-0.1, 0.1}},     // p1 -> p2
    /* LAST         */ {{0.4, 0.6}, {1.4, 1.6}, {-0.1, 0.1}},     // p2 -> end
    /* DIAGONAL     */ {{0.45, 0.55}, {0.45, 0.55}, {-0.1, 0.1}}, // p1 -> p3
    /* LAST_FROM_P3 */ {{-0.1, 0.1}, {1.4, 1.6}, {-0.1, 0.1}},    // p3 -> end
    /* AFTER_P1     */ {{0.4, 0.6}, {0.9, 1.1}, {-0.1, 0.1}},     // p1 -> end
};

struct ExampleCase {
    const char *name;
    uint32_t columns;
    std::vector<uint16_t> points;  // columns - 1 entries
    double c1, c2, c3;
    std::vector<int> boxes;        // kExampleBoxes, in list order
    double length, re, im;
    std::vector<int> boxesAfter;
};

const double kSqrt2 = sqrt(2.0);
const double kSqrt5 = sqrt(5.0);

const ExampleCase kExampleCases[] = {
    // Completed walks: lengths summed in walking order.
    {"path_1_2", 4, {1, 2, 0}, 0.5, 0.5, 2, {}, (1.0 + 1.0) + kSqrt2, 0.25, 0.0, {}},
    {"path_1_2_3_fills_every_column", 4, {1, 2, 3}, 0.5, 0.5, 2, {}, ((1.0 + 1.0) + 1.0) + 1.0,
     0.5, 0.0, {}},
    {"path_1_0_3_is_p1_alone", 4, {1, 0, 3}, 0.5, 0.5, 2, {}, 1.0 + kSqrt5, 0.5, 0.0, {}},
    // Were the 3 after the 0 read, the segment p1 -> p3 would meet the box.
    {"path_1_0_3_never_reads_the_3", 4, {1, 0, 3}, 0.5, 0.5, 2, {DIAGONAL}, 1.0 + kSqrt5, 0.5,
     0.0, {DIAGONAL}},
    {"two_columns_path_1", 2, {1}, 0.5, 0.5, 2, {}, 1.0 + kSqrt5, 0.5, 0.0, {}},
    {"two_columns_path_1_screened_clear", 2, {1}, 0.5, 0.5, 2, {DECOY, LAST}, 1.0 + kSqrt5, 0.5,
     0.0, {DECOY, LAST}},
    {"path_1_2_screened_clear", 4, {1, 2, 0}, 0.5, 0.5, 2, {DECOY, DIAGONAL, LAST_FROM_P3},
     (1.0 + 1.0) + kSqrt2, 0.25, 0.0, {DECOY, DIAGONAL, LAST_FROM_P3}},
    // Zero coefficients stop the walk.
    {"zero_coefficient_at_p1", 4, {1, 2, 0}, 0.0, 0.5, 2, {}, 1.0, 0.0, 0.0, {}},
    {"zero_coefficient_at_p1_screens_nothing_more", 4, {1, 2, 0}, 0.0, 0.5, 2,
     {DECOY, MIDDLE, LAST}, 1.0, 0.0, 0.0, {DECOY, MIDDLE, LAST}},
    // p1's coefficient is copied as it is, and -0 passes the zero test.
    {"negative_zero_coefficient_at_p1", 4, {1, 2, 0}, -0.0, 0.5, 2, {DECOY, MIDDLE, LAST}, 1.0,
     -0.0, 0.0, {DECOY, MIDDLE, LAST}},
    {"zero_coefficient_at_p2", 4, {1, 2, 0}, 0.5, 0.0, 2, {}, 2.0, 0.0, 0.0, {}},
    {"zero_coefficient_at_p2_skips_the_last_segment", 4, {1, 2, 0}, 0.5, 0.0, 2, {DECOY, LAST},
     2.0, 0.0, 0.0, {DECOY, LAST}},
    {"zero_coefficient_at_p3", 4, {1, 2, 3}, 0.5, 0.5, 0.0, {DECOY, LAST_FROM_P3},
     (1.0 + 1.0) + 1.0, 0.0, 0.0, {DECOY, LAST_FROM_P3}},
    // One box.
    {"box_on_the_first_segment", 4, {1, 2, 0}, 0.5, 0.5, 2, {FIRST}, 0.0, 0.0, 0.0, {FIRST}},
    {"box_on_the_middle_segment", 4, {1, 2, 0}, 0.5, 0.5, 2, {MIDDLE}, 1.0, 0.0, 0.0, {MIDDLE}},
    {"box_on_the_last_segment", 4, {1, 2, 0}, 0.5, 0.5, 2, {LAST}, 2.0, 0.0, 0.0, {LAST}},
    // The same behind a box that meets nothing, with tripwires on the
    // segments after the blocked one.
    {"blocked_first_segment_screens_nothing_more", 4, {1, 2, 0}, 0.5, 0.5, 2,
     {DECOY, FIRST, MIDDLE, LAST}, 0.0, 0.0, 0.0, {FIRST, DECOY, MIDDLE, LAST}},
    {"blocked_middle_segment_screens_nothing_more", 4, {1, 2, 0}, 0.5, 0.5, 2,
     {DECOY, MIDDLE, LAST}, 1.0, 0.0, 0.0, {MIDDLE, DECOY, LAST}},
    {"blocked_last_segment", 4, {1, 2, 0}, 0.5, 0.5, 2, {DECOY, LAST}, 2.0, 0.0, 0.0,
     {LAST, DECOY}},
    {"blocked_last_segment_from_p3", 4, {1, 2, 3}, 0.5, 0.5, 2, {DECOY, LAST_FROM_P3},
     (1.0 + 1.0) + 1.0, 0.0, 0.0, {LAST_FROM_P3, DECOY}},
    {"blocked_last_segment_of_p1_alone", 4, {1, 0, 3}, 0.5, 0.5, 2, {DECOY, DIAGONAL, AFTER_P1},
     1.0, 0.0, 0.0, {AFTER_P1, DIAGONAL, DECOY}},
};

struct ExampleParam {
    const ExampleCase *c;
    bool eightBit;
};

std::vector<ExampleParam> exampleParams()
{
    std::vector<ExampleParam> params;
    for (const ExampleCase &c : kExampleCases) {
        params.push_back({&c, true});
        params.push_back({&c, false});
    }
    return params;
}

std::vector<int> boxOrder(const BoxLists &lists)
{
    std::vector<int> order;
    for (size_t i = 0; i < lists.x.size(); ++i) {
        int found = -1;
        for (int b = 0; b < int(sizeof kExampleBoxes / sizeof kExampleBoxes[0]); ++b)
            if (lists.x[i] == kExampleBoxes[b].x && lists.y[i] == kExampleBoxes[b].y &&
                lists.z[i] == kExampleBoxes[b].z)
                found = b;
        order.push_back(found);
    }
    return order;
}

class ExampleSettingTest : public ::testing::TestWithParam<ExampleParam> {};

TEST_P(ExampleSettingTest, LengthCoefficientAndStopState)
{
    const ExampleCase &c = *GetParam().c;
    Scene scene = exampleScene(c.c1, c.c2, c.c3);
    std::vector<uint16_t> row = {0};
    row.insert(row.end(), c.points.begin(), c.points.end());
    PathTable table = PathTable::fromRows(c.columns, {row});
    BoxLists lists, oracleLists;
    for (int b : c.boxes) {
        lists.add(kExampleBoxes[b]);
        oracleLists.add(kExampleBoxes[b]);
    }
    const Results results =
        evaluate(makeRequest(scene, table, GetParam().eightBit, 0,
                             c.boxes.empty() ? noObstacles() : lists.set()));
    ASSERT_TRUE(HasShape(results, 1, 1));
    EXPECT_SAME_BITS(results.length(0, 0), c.length);
    EXPECT_SAME_BITS(results.re(0, 0), c.re);
    EXPECT_SAME_BITS(results.im(0, 0), c.im);
    // Which segments were screened shows in the straightforward walk, whose
    // swap-to-front leaves the box of its last blocked screening in front.
    const Results oracle =
        evaluateStraightforward(makeRequest(scene, table, GetParam().eightBit, 0,
                                            c.boxes.empty() ? noObstacles() : oracleLists.set()));
    EXPECT_TRUE(SameResults(results, oracle));
    EXPECT_EQ(boxOrder(oracleLists), c.boxesAfter) << "which box the last blocked screening met";
}

INSTANTIATE_TEST_SUITE_P(Walk, ExampleSettingTest, ::testing::ValuesIn(exampleParams()),
                         [](const ::testing::TestParamInfo<ExampleParam> &info) {
                             return std::string(info.param.c->name) +
                                    (info.param.eightBit ? "_uint8" : "_uint16");
                         });

// Selection (1, 1) with the same start and end: both columns are walked
// from scratch and agree, whatever the first walk met.
TEST(ExampleSetting, RepeatedSelectionEntryGivesIdenticalColumns)
{
    Scene scene = exampleScene();
    scene.addEntry(1, {0, 0, 0}, {0, 2, 0});
    PathTable table = PathTable::fromRows(4, {{0, 1, 2, 0}, {0, 1, 2, 3}, {0, 1, 0, 3}});
    BoxLists lists;
    lists.add(kExampleBoxes[DECOY]);
    lists.add(kExampleBoxes[LAST]);
    const Results results = evaluate(makeRequest(scene, table, true, 0, lists.set()));
    ASSERT_TRUE(HasShape(results, 3, 2));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "column " << k);
        // Row 0 is blocked on its last segment; rows 1 and 2 complete.
        EXPECT_SAME_BITS(results.length(0, k), 2.0);
        EXPECT_SAME_BITS(results.re(0, k), 0.0);
        EXPECT_SAME_BITS(results.im(0, k), 0.0);
        EXPECT_SAME_BITS(results.length(1, k), ((1.0 + 1.0) + 1.0) + 1.0);
        EXPECT_SAME_BITS(results.re(1, k), 0.5);
        EXPECT_SAME_BITS(results.im(1, k), 0.0);
        EXPECT_SAME_BITS(results.length(2, k), 1.0 + kSqrt5);
        EXPECT_SAME_BITS(results.re(2, k), 0.5);
        EXPECT_SAME_BITS(results.im(2, k), 0.0);
    }

    // Without obstacles, the listed outcome: 2 + sqrt 2 and 0.25 twice.
    PathTable single = PathTable::fromRows(4, {{0, 1, 2, 0}});
    const Results plain = evaluate(makeRequest(scene, single, true, 0, noObstacles()));
    ASSERT_TRUE(HasShape(plain, 1, 2));
    for (int k = 0; k < 2; ++k) {
        EXPECT_SAME_BITS(plain.length(0, k), (1.0 + 1.0) + kSqrt2);
        EXPECT_SAME_BITS(plain.re(0, k), 0.25);
        EXPECT_SAME_BITS(plain.im(0, k), 0.0);
    }
}

// Requested class 3, rows of class 0, 5 and 0: the first and the third row
// fill result rows 0 and 1; the first is stopped and still keeps its row.
TEST(ExampleSetting, StoppedPathKeepsItsResultRow)
{
    Scene scene = exampleScene();
    PathTable table = PathTable::fromRows(4, {{0, 1, 2, 0}, {5, 1, 2, 3}, {0, 1, 0, 3}});
    BoxLists lists;
    lists.add(kExampleBoxes[LAST]);
    const Results results = evaluate(makeRequest(scene, table, true, 3, lists.set()));
    ASSERT_TRUE(HasShape(results, 2, 1));
    EXPECT_SAME_BITS(results.length(0, 0), 2.0);
    EXPECT_SAME_BITS(results.re(0, 0), 0.0);
    EXPECT_SAME_BITS(results.im(0, 0), 0.0);
    EXPECT_SAME_BITS(results.length(1, 0), 1.0 + kSqrt5);
    EXPECT_SAME_BITS(results.re(1, 0), 0.5);
    EXPECT_SAME_BITS(results.im(1, 0), 0.0);
}

// One obstacle set serves the whole call: the swap-to-front carries over
// from path to path.  Row 0 is blocked on p1 -> p2 by MIDDLE (entry 1),
// row 1 on p1 -> end by AFTER_P1 (entry 2 then): a swap each time, never a
// rotation.
TEST(ExampleSetting, SwapToFrontCarriesOverBetweenPaths)
{
    Scene scene = exampleScene();
    PathTable table = PathTable::fromRows(4, {{0, 1, 2, 0}, {0, 1, 0, 0}});
    BoxLists lists;
    lists.add(kExampleBoxes[DECOY]);
    lists.add(kExampleBoxes[MIDDLE]);
    lists.add(kExampleBoxes[AFTER_P1]);
    BoxLists oracleLists = lists;
    const Results results = evaluate(makeRequest(scene, table, true, 0, lists.set()));
    ASSERT_TRUE(HasShape(results, 2, 1));
    EXPECT_SAME_BITS(results.length(0, 0), 1.0);
    EXPECT_SAME_BITS(results.re(0, 0), 0.0);
    EXPECT_SAME_BITS(results.length(1, 0), 1.0);
    EXPECT_SAME_BITS(results.re(1, 0), 0.0);
    const Results oracle = evaluateStraightforward(makeRequest(scene, table, true, 0, oracleLists.set()));
    EXPECT_TRUE(SameResults(results, oracle));
    EXPECT_EQ(boxOrder(oracleLists), (std::vector<int>{AFTER_P1, DECOY, MIDDLE}));

    // Any starting order gives the same results.
    std::vector<int> order = {DECOY, MIDDLE, AFTER_P1};
    std::sort(order.begin(), order.end());
    do {
        BoxLists permuted;
        for (int b : order)
            permuted.add(kExampleBoxes[b]);
        const Results again = evaluate(makeRequest(scene, table, true, 0, permuted.set()));
        EXPECT_TRUE(SameResults(again, results));
    } while (std::next_permutation(order.begin(), order.end()));
}

// ---------------------------------------------------------------------------
// Admission and ranking through the dispatcher.  Scene: point k at
// (k, 0, 0) with the real coefficient k, except point 9 whose coefficient is
// 0; start and end at the origin.  Rows are (class, first point, second
// point), so a row's result names it: length first + |first - second| +
// second, coefficient first * second.

Scene lineScene()
{
    Scene s;
    s.resize(9, 1);
    for (uint32_t k = 1; k <= 9; ++k) {
        s.setPoint(k, 1, k, 0, 0);
        s.setCoefficient(k, 1, k == 9 ? 0.0 : double(k));
    }
    s.addEntry(1, {0, 0, 0}, {0, 0, 0});
    return s;
}

struct AdmissionCase {
    const char *name;
    bool eightBit;
    uint8_t requestedClass;
    std::vector<std::vector<uint16_t>> rows;
    std::vector<std::pair<double, double>> expected;  // (length, coefficient) per result row
};

const AdmissionCase kAdmissionCases[] = {
    {"class_3_request_uint8", true, 3, {{3, 5, 1}, {0, 5, 2}, {4, 5, 3}, {3, 0, 4}},
     {{10, 5}, {10, 10}}},
    {"class_3_request_uint16", false, 3, {{3, 5, 1}, {0, 5, 2}, {4, 5, 3}, {3, 0, 4}},
     {{10, 5}, {10, 10}}},
    {"class_0_request_admits_only_class_0", true, 0,
     {{0, 5, 1}, {3, 5, 2}, {0, 2, 3}, {255, 4, 4}}, {{10, 5}, {6, 6}}},
    {"class_259_is_not_class_3", false, 3, {{259, 5, 1}, {3, 5, 2}, {0, 5, 3}, {515, 6, 4}},
     {{10, 10}, {10, 15}}},
    {"class_256_is_not_class_0", false, 0, {{256, 5, 1}, {0, 5, 2}, {65535, 5, 3}},
     {{10, 10}}},
    {"class_255_uint8", true, 255, {{255, 5, 1}, {254, 5, 2}, {0, 5, 3}}, {{10, 5}, {10, 15}}},
    {"class_255_uint16", false, 255, {{255, 5, 1}, {511, 5, 2}, {0, 5, 3}},
     {{10, 5}, {10, 15}}},
    {"rows_of_class_0_5_0", true, 3, {{0, 5, 1}, {5, 5, 2}, {0, 5, 3}}, {{10, 5}, {10, 15}}},
    {"column_1_zero_excludes_the_row_whatever_follows", true, 0,
     {{0, 0, 4}, {0, 0, 0}, {0, 3, 0}, {0, 6, 4}}, {{6, 3}, {12, 24}}},
    // The zero coefficient of point 9 stops row 0 after its first segment.
    {"stopped_path_keeps_its_row", true, 0, {{0, 9, 1}, {0, 5, 2}}, {{9, 0}, {10, 10}}},
    {"nothing_admitted", true, 1, {{2, 5, 1}, {0, 0, 3}, {1, 0, 2}}, {}},
};

class AdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTest, AdmittedRowsFillResultRowsInTableOrder)
{
    const AdmissionCase &c = GetParam();
    Scene scene = lineScene();
    PathTable table = PathTable::fromRows(3, c.rows);
    const Results results =
        evaluate(makeRequest(scene, table, c.eightBit, c.requestedClass, noObstacles()));
    ASSERT_TRUE(HasShape(results, c.expected.size(), 1));
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "result row " << i);
        EXPECT_SAME_BITS(results.length(i, 0), c.expected[i].first);
        EXPECT_SAME_BITS(results.re(i, 0), c.expected[i].second);
        EXPECT_SAME_BITS(results.im(i, 0), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rule, AdmissionTest, ::testing::ValuesIn(kAdmissionCases),
                         [](const ::testing::TestParamInfo<AdmissionCase> &info) {
                             return std::string(info.param.name);
                         });

// A scene point number of 513 stored as the bytes 1, 2 reaches point 513.
TEST(TableWidth, SixteenBitPointNumberFromItsBytes)
{
    Scene scene;
    scene.resize(513, 1);
    for (uint32_t k = 1; k <= 513; ++k) {
        scene.setPoint(k, 1, 100, 100, 100);
        scene.setCoefficient(k, 1, 1.0);
    }
    scene.setPoint(513, 1, 3, 4, 0);
    scene.setCoefficient(513, 1, 7.25, -0.125);
    scene.isComplex = true;
    scene.addEntry(1, {0, 0, 0}, {0, 0, 0});
    const uint8_t bytes[4] = {0, 0, 1, 2};  // 1 x 2: class 0, point bytes 1, 2
    alignas(2) uint8_t table[4];
    memcpy(table, bytes, sizeof table);
    PathTable unused;
    EvaluationRequest r = makeRequest(scene, unused, false, 0, noObstacles());
    r.paths = table;
    r.rows = 1;
    r.columns = 2;
    const Results results = evaluate(r);
    ASSERT_TRUE(HasShape(results, 1, 1));
    EXPECT_SAME_BITS(results.length(0, 0), 10.0);
    EXPECT_SAME_BITS(results.re(0, 0), 7.25);
    EXPECT_SAME_BITS(results.im(0, 0), -0.125);
}

// ---------------------------------------------------------------------------
// Result shapes

struct ShapeCase {
    const char *name;
    uint32_t rows;               // per page
    uint32_t pages;
    std::vector<int32_t> selection;
    size_t m, n;
};

// Pages of the shape tables: page 0 has 3 admitted rows of 4, page 1 has 1.
PathTable shapeTable(uint32_t rows, uint32_t pages)
{
    const std::vector<std::vector<uint16_t>> page0 = {{0, 1, 0}, {0, 2, 0}, {0, 0, 0}, {0, 2, 1}};
    const std::vector<std::vector<uint16_t>> page1 = {{0, 0, 0}, {0, 2, 1}, {2, 1, 0}, {0, 0, 1}};
    std::vector<std::vector<std::vector<uint16_t>>> table;
    for (uint32_t g = 0; g < pages; ++g) {
        const auto &source = g == 0 ? page0 : page1;
        table.push_back(std::vector<std::vector<uint16_t>>(source.begin(), source.begin() + rows));
    }
    return PathTable::fromPages(3, table);
}

const ShapeCase kShapeCases[] = {
    {"two_dimensional_s2", 4, 1, {1, 1}, 3, 2},
    {"two_dimensional_s0", 4, 1, {}, 3, 0},
    {"two_dimensional_zero_rows", 0, 1, {1, 1, 1}, 0, 3},
    {"three_dimensional_s0", 4, 2, {}, 0, 0},
    {"three_dimensional_zero_rows", 0, 2, {2, 1}, 0, 2},
    {"three_dimensional_largest_page", 4, 2, {2, 1}, 3, 2},
    {"three_dimensional_page_1_only", 4, 2, {2, 2, 2}, 1, 3},
    {"three_dimensional_page_0_only", 4, 2, {1}, 3, 1},
};

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, RowsAndColumns)
{
    const ShapeCase &c = GetParam();
    Scene scene;
    scene.resize(2, 2);
    scene.setCoefficient(1, 1, 1);
    scene.setCoefficient(2, 1, 1);
    scene.setCoefficient(1, 2, 1);
    scene.setCoefficient(2, 2, 1);
    for (int32_t v : c.selection)
        scene.addEntry(v, {0, 0, 0}, {0, 0, 0});
    PathTable table = shapeTable(c.rows, c.pages);
    const Results results = evaluate(makeRequest(scene, table, true, 0, noObstacles()));
    EXPECT_TRUE(HasShape(results, c.m, c.n));
}

INSTANTIATE_TEST_SUITE_P(Sizing, ShapeTest, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Shapes, NoAdmittedRowGivesZeroRows)
{
    Scene scene = lineScene();
    scene.addEntry(1, {0, 0, 0}, {0, 0, 0});
    PathTable table = PathTable::fromRows(3, {{4, 1, 2}, {0, 0, 2}, {9, 3, 0}});
    const Results results = evaluate(makeRequest(scene, table, true, 3, noObstacles()));
    EXPECT_TRUE(HasShape(results, 0, 2));
}

// ---------------------------------------------------------------------------
// Three-dimensional table, two pages, selection (2, 1).  Scene column v
// places point k at (k, 0, 0) with a complex coefficient of its own; entry 0
// runs from and to the origin, entry 1 from (-1, 0, 0) to (-2, 0, 0).

double coefRe(uint32_t k, uint32_t v) { return k / 7.0 + v; }
double coefIm(uint32_t k, uint32_t v) { return -(k / 3.0) - v; }

TEST(ThreeDimensional, PagesRankTheirOwnRows)
{
    Scene scene;
    scene.resize(6, 2);
    scene.isComplex = true;
    for (uint32_t v = 1; v <= 2; ++v)
        for (uint32_t k = 1; k <= 6; ++k) {
            scene.setPoint(k, v, k, 0, 0);
            scene.setCoefficient(k, v, coefRe(k, v), coefIm(k, v));
        }
    scene.addEntry(2, {0, 0, 0}, {0, 0, 0});
    scene.addEntry(1, {-1, 0, 0}, {-2, 0, 0});
    // Page 0: five admitted rows, one of two points.  Page 1: three.
    const std::vector<std::vector<uint16_t>> page0 = {{0, 1, 0}, {0, 2, 0}, {0, 0, 9},
                                                      {0, 4, 0}, {0, 5, 0}, {0, 6, 2}};
    const std::vector<std::vector<uint16_t>> page1 = {{0, 0, 0}, {0, 6, 0}, {5, 1, 0},
                                                      {0, 2, 0}, {0, 3, 1}, {7, 4, 0}};
    for (bool eightBit : {true, false}) {
        SCOPED_TRACE(eightBit ? "uint8" : "uint16");
        PathTable table = PathTable::fromPages(3, {page0, page1});
        const Results results = evaluate(makeRequest(scene, table, eightBit, 0, noObstacles()));
        ASSERT_TRUE(HasShape(results, 5, 2));

        // Column 0: page 1 (points 6, 2 and the path 3 -> 1) under scene
        // column 2, walked out from and back to the origin.
        const uint16_t onePoint0[] = {6, 2};
        for (int i = 0; i < 2; ++i) {
            const uint32_t k = onePoint0[i];
            EXPECT_SAME_BITS(results.length(i, 0), double(k) + double(k));
            EXPECT_SAME_BITS(results.re(i, 0), coefRe(k, 2));
            EXPECT_SAME_BITS(results.im(i, 0), coefIm(k, 2));
        }
        double re, im;
        unit::polarProduct(re, im, coefRe(3, 2), coefIm(3, 2), coefRe(1, 2), coefIm(1, 2));
        EXPECT_SAME_BITS(results.length(2, 0), (3.0 + 2.0) + 1.0);
        EXPECT_SAME_BITS(results.re(2, 0), re);
        EXPECT_SAME_BITS(results.im(2, 0), im);
        // Rows past page 1's three admitted rows are never walked.
        for (int i = 3; i < 5; ++i) {
            EXPECT_SAME_BITS(results.length(i, 0), 0.0);
            EXPECT_SAME_BITS(results.re(i, 0), 0.0);
            EXPECT_SAME_BITS(results.im(i, 0), 0.0);
        }

        // Column 1: page 0 (points 1, 2, 4, 5 and the path 6 -> 2) under
        // scene column 1, walked from (-1, 0, 0) to (-2, 0, 0).
        const uint16_t onePoint1[] = {1, 2, 4, 5};
        for (int i = 0; i < 4; ++i) {
            const uint32_t k = onePoint1[i];
            EXPECT_SAME_BITS(results.length(i, 1), (k + 1.0) + (k + 2.0));
            EXPECT_SAME_BITS(results.re(i, 1), coefRe(k, 1));
            EXPECT_SAME_BITS(results.im(i, 1), coefIm(k, 1));
        }
        unit::polarProduct(re, im, coefRe(6, 1), coefIm(6, 1), coefRe(2, 1), coefIm(2, 1));
        EXPECT_SAME_BITS(results.length(4, 1), (7.0 + 4.0) + 4.0);
        EXPECT_SAME_BITS(results.re(4, 1), re);
        EXPECT_SAME_BITS(results.im(4, 1), im);
    }
}

// ---------------------------------------------------------------------------
// A generated scene: 40 points under 3 scene columns, complex coefficients,
// paths of 1 to 3 points, six boxes, blocked and free paths mixed.

struct Generator {
    uint64_t state;
    explicit Generator(uint64_t seed) : state(seed) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
    uint32_t below(uint32_t n) { return next() % n; }
};

struct GeneratedScene {
    Scene scene;
    std::vector<unit::Box> boxes;
    std::vector<std::vector<std::vector<uint16_t>>> pages;  // 3 pages
};

GeneratedScene generatedScene()
{
    Generator g(20240611);
    GeneratedScene gs;
    Scene &s = gs.scene;
    s.resize(40, 3);
    s.isComplex = true;
    for (uint32_t v = 1; v <= 3; ++v)
        for (uint32_t k = 1; k <= 40; ++k) {
            s.setPoint(k, v, g.uniform(0, 10), g.uniform(0, 10), g.uniform(0, 3));
            s.setCoefficient(k, v, g.uniform(-1, 1), g.uniform(-1, 1));
        }
    s.addEntry(1, {0.5, 0.5, 1}, {9.5, 9.5, 1});
    s.addEntry(3, {9.5, 0.5, 1}, {0.5, 9.5, 2});
    s.addEntry(2, {5, 5, 0.5}, {5, 5, 2.5});
    for (int b = 0; b < 6; ++b) {
        const double x = g.uniform(1, 9), y = g.uniform(1, 9), z = g.uniform(0, 2);
        const double w = g.uniform(0.5, 2), h = g.uniform(0.5, 2), d = g.uniform(0.5, 2);
        // Every other box written upper bound first.
        if (b % 2)
            gs.boxes.push_back({{x + w, x}, {y + h, y}, {z + d, z}});
        else
            gs.boxes.push_back({{x, x + w}, {y, y + h}, {z, z + d}});
    }
    for (int page = 0; page < 3; ++page) {
        std::vector<std::vector<uint16_t>> rows;
        for (int r = 0; r < 60; ++r) {
            std::vector<uint16_t> row(4, 0);
            row[0] = static_cast<uint16_t>(g.below(3));  // classes 0, 1, 2; 1 is requested
            const uint32_t n = g.below(10) == 0 ? 0 : 1 + g.below(3);
            for (uint32_t j = 1; j <= n; ++j)
                row[j] = static_cast<uint16_t>(1 + g.below(40));
            rows.push_back(row);
        }
        gs.pages.push_back(rows);
    }
    return gs;
}

// The walks meet both outcomes in the generated scene, or the comparisons
// below would prove little.
void expectBlockedAndFree(const Results &r)
{
    size_t blocked = 0, free = 0;
    for (size_t k = 0; k < r.columns(); ++k)
        for (size_t i = 0; i < r.rows(); ++i)
            (r.re(i, k) == 0.0 && r.im(i, k) == 0.0 ? blocked : free) += 1;
    EXPECT_GT(blocked, 0u);
    EXPECT_GT(free, 0u);
}

TEST(TableWidth, BothWidthsGiveIdenticalResults)
{
    GeneratedScene gs = generatedScene();
    for (int pages : {1, 3}) {
        SCOPED_TRACE(pages == 1 ? "two-dimensional" : "three-dimensional");
        std::vector<std::vector<std::vector<uint16_t>>> layout(gs.pages.begin(),
                                                               gs.pages.begin() + pages);
        PathTable table8 = PathTable::fromPages(4, layout);
        PathTable table16 = PathTable::fromPages(4, layout);
        BoxLists lists8(gs.boxes), lists16(gs.boxes);
        const Results r8 = evaluate(makeRequest(gs.scene, table8, true, 1, lists8.set()));
        const Results r16 = evaluate(makeRequest(gs.scene, table16, false, 1, lists16.set()));
        EXPECT_GT(r8.rows(), 20u);
        EXPECT_TRUE(SameResults(r8, r16));
        expectBlockedAndFree(r8);
    }
}

// Whatever order the boxes start in, and so whatever the swap-to-front does
// along the way, the results are the same bit for bit; the inputs are only
// read.
TEST(Obstacles, StartingOrderDoesNotChangeResults)
{
    GeneratedScene gs = generatedScene();
    const GeneratedScene pristine = generatedScene();
    for (int pages : {1, 3}) {
        SCOPED_TRACE(pages == 1 ? "two-dimensional" : "three-dimensional");
        std::vector<std::vector<std::vector<uint16_t>>> layout(gs.pages.begin(),
                                                               gs.pages.begin() + pages);
        PathTable table = PathTable::fromPages(4, layout);
        BoxLists reference(gs.boxes);
        const Results expected =
            evaluateStraightforward(makeRequest(gs.scene, table, false, 1, reference.set()));
        expectBlockedAndFree(expected);
        bool reordered = false;
        for (size_t i = 0; i < gs.boxes.size(); ++i)
            reordered = reordered || reference.x[i] != gs.boxes[i].x;
        EXPECT_TRUE(reordered) << "the walk never swapped a box to the front";

        std::vector<int> order(gs.boxes.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        Generator shuffle(7);
        for (int round = 0; round < 12; ++round) {
            if (round == 1)
                std::reverse(order.begin(), order.end());
            else if (round > 1)
                for (size_t i = order.size() - 1; i > 0; --i)
                    std::swap(order[i], order[shuffle.below(uint32_t(i + 1))]);
            BoxLists lists;
            for (int b : order)
                lists.add(gs.boxes[b]);
            const Results again = evaluate(makeRequest(gs.scene, table, false, 1, lists.set()));
            EXPECT_TRUE(SameResults(again, expected)) << "round " << round;
        }
    }
    EXPECT_EQ(gs.scene.positions, pristine.scene.positions);
    EXPECT_EQ(gs.scene.coeffRe, pristine.scene.coeffRe);
    EXPECT_EQ(gs.scene.coeffIm, pristine.scene.coeffIm);
    EXPECT_EQ(gs.scene.starts, pristine.scene.starts);
    EXPECT_EQ(gs.scene.ends, pristine.scene.ends);
    EXPECT_EQ(gs.scene.selection, pristine.scene.selection);
    EXPECT_EQ(memcmp(gs.boxes.data(), pristine.boxes.data(), gs.boxes.size() * sizeof(unit::Box)),
              0);
    EXPECT_EQ(gs.pages, pristine.pages);
}

// Selection entries that repeat a scene column with the same start and end
// give identical columns, although the obstacle order differs between them.
TEST(Selection, RepeatedEntriesGiveIdenticalColumns)
{
    GeneratedScene gs = generatedScene();
    Scene &s = gs.scene;
    s.selection.clear();
    s.starts.clear();
    s.ends.clear();
    s.addEntry(2, {0.5, 0.5, 1}, {9.5, 9.5, 1});
    s.addEntry(1, {9.5, 0.5, 1}, {0.5, 9.5, 2});
    s.addEntry(2, {0.5, 0.5, 1}, {9.5, 9.5, 1});
    s.addEntry(2, {0.5, 0.5, 1}, {9.5, 9.5, 1});
    for (int pages : {1, 3}) {
        SCOPED_TRACE(pages == 1 ? "two-dimensional" : "three-dimensional");
        std::vector<std::vector<std::vector<uint16_t>>> layout(gs.pages.begin(),
                                                               gs.pages.begin() + pages);
        PathTable table = PathTable::fromPages(4, layout);
        BoxLists lists(gs.boxes);
        const Results r = evaluate(makeRequest(s, table, true, 1, lists.set()));
        ASSERT_EQ(r.columns(), 4u);
        expectBlockedAndFree(r);
        for (size_t i = 0; i < r.rows(); ++i)
            for (size_t k : {2, 3}) {
                EXPECT_SAME_BITS(r.length(i, k), r.length(i, 0));
                EXPECT_SAME_BITS(r.re(i, k), r.re(i, 0));
                EXPECT_SAME_BITS(r.im(i, k), r.im(i, 0));
            }
    }
}

// ---------------------------------------------------------------------------
// Real and complex coefficients

struct CoefficientCase {
    const char *name;
    double re, im;
};

const CoefficientCase kCoefficientCases[] = {
    {"positive", 0.1, -1.0 / 3.0},
    {"negative_real", -0.7, 0.3},
    {"negative_zero_imaginary", 0.6, -0.0},
    {"zero_real_part", 0.0, 2.5},
    {"tiny", 4.9e-324, -4.9e-324},
};

class CoefficientCopyTest : public ::testing::TestWithParam<CoefficientCase> {};

// A one-point path copies its point's coefficient: both parts bit for bit
// from a complex scene; from a real scene the real part, with the imaginary
// part left at exactly +0.
TEST_P(CoefficientCopyTest, OnePointPathCopiesTheCoefficient)
{
    const CoefficientCase &c = GetParam();
    for (bool isComplex : {true, false}) {
        SCOPED_TRACE(isComplex ? "complex scene" : "real scene");
        Scene scene = exampleScene();
        scene.isComplex = isComplex;
        scene.setCoefficient(2, 1, c.re, c.im);
        PathTable table = PathTable::fromRows(3, {{0, 2, 0}});
        const Results r = evaluate(makeRequest(scene, table, true, 0, noObstacles()));
        ASSERT_TRUE(HasShape(r, 1, 1));
        // Without its imaginary part a coefficient whose real part is 0 is zero
        // and stops the path after its first segment.
        const bool stops = !isComplex && c.re == 0.0;
        EXPECT_SAME_BITS(r.length(0, 0), stops ? kSqrt2 : kSqrt2 + kSqrt2);
        EXPECT_SAME_BITS(r.re(0, 0), c.re);
        EXPECT_SAME_BITS(r.im(0, 0), isComplex ? c.im : 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Copy, CoefficientCopyTest, ::testing::ValuesIn(kCoefficientCases),
                         [](const ::testing::TestParamInfo<CoefficientCase> &info) {
                             return std::string(info.param.name);
                         });

// Longer paths of a real scene carry the rounding of the polar product:
// (-1) * (-1) leaves an imaginary part of about -2.4e-16.
TEST(Coefficients, RealSceneProductCarriesThePolarResidue)
{
    Scene scene = exampleScene(-1.0, -1.0, 2.0);
    PathTable table = PathTable::fromRows(4, {{0, 1, 2, 0}});
    const Results r = evaluate(makeRequest(scene, table, true, 0, noObstacles()));
    ASSERT_TRUE(HasShape(r, 1, 1));
    double re, im;
    unit::polarProduct(re, im, -1.0, 0.0, -1.0, 0.0);
    EXPECT_SAME_BITS(r.re(0, 0), re);
    EXPECT_SAME_BITS(r.im(0, 0), im);
    EXPECT_SAME_BITS(r.re(0, 0), 1.0);
    EXPECT_LT(r.im(0, 0), -2.3e-16);
    EXPECT_GT(r.im(0, 0), -2.5e-16);
}

// A real scene and the same scene with an all-zero imaginary plane give the
// same results bit for bit, for paths of every length.
TEST(Coefficients, RealSceneEqualsZeroImaginaryPlane)
{
    GeneratedScene gs = generatedScene();
    std::fill(gs.scene.coeffIm.begin(), gs.scene.coeffIm.end(), 0.0);
    for (int pages : {1, 3}) {
        SCOPED_TRACE(pages == 1 ? "two-dimensional" : "three-dimensional");
        std::vector<std::vector<std::vector<uint16_t>>> layout(gs.pages.begin(),
                                                               gs.pages.begin() + pages);
        PathTable table = PathTable::fromPages(4, layout);
        BoxLists listsComplex(gs.boxes), listsReal(gs.boxes);
        gs.scene.isComplex = true;
        const Results complexResults =
            evaluate(makeRequest(gs.scene, table, true, 1, listsComplex.set()));
        gs.scene.isComplex = false;
        const Results realResults = evaluate(makeRequest(gs.scene, table, true, 1, listsReal.set()));
        EXPECT_TRUE(SameResults(realResults, complexResults));
        expectBlockedAndFree(realResults);
    }
}

}  // namespace
