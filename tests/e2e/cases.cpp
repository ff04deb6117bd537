// The end-to-end cases.  Expected lengths are written as the sums the walk
// forms, in walking order; products of positive real coefficients are exact
// (the angle is 0), so nearly every case compares bit for bit.
#include "cases.h"

#include <math.h>

namespace e2e {

// The product of the dimensions, taken in 64 bits. An array without dimensions counts as 1, the
// empty product, and a zero anywhere gives 0, so 4294967296 x 0 has no elements. It reads dims
// alone and does not look at how many values the array holds.
uint64_t elementCount(const Array &a)
{
    uint64_t n = 1;
    for (uint64_t d : a.dims)
        n *= d;
    return n;
}

// These spellings also appear in the expected error texts, as in "got uint8 of size 1x1". The
// pointers are to string literals, so a caller keeps them without freeing them.
const char *className(Cls cls)
{
    switch (cls) {
    case Cls::Double: return "double";
    case Cls::Single: return "single";
    case Cls::Int8: return "int8";
    case Cls::Uint8: return "uint8";
    case Cls::Int16: return "int16";
    case Cls::Uint16: return "uint16";
    case Cls::Int32: return "int32";
    case Cls::Uint32: return "uint32";
    case Cls::Int64: return "int64";
    case Cls::Uint64: return "uint64";
    case Cls::Logical: return "logical";
    case Cls::Char: return "char";
    case Cls::Struct: return "struct";
    case Cls::Cell: return "cell";
    }
    // Reached only by a value outside the listed classes. The switch has no default, so a compiler
    // that checks enum switches can point out a class added later and forgotten here.
    return "?";
}

namespace {

typedef std::vector<double> Values;
typedef std::vector<uint64_t> Dims;

// Values are kept as doubles whatever the class, so a uint16 259 is stored as 259.0. Nothing
// compares the number of values with the product of dims; the caller must keep the two in step.
Array num(Cls cls, Dims dims, Values values)
{
    Array a;
    a.cls = cls;
    a.dims = dims;
    a.re = values;
    return a;
}

Array dbl(Dims dims, Values values) { return num(Cls::Double, dims, values); }
Array scalar(double v) { return dbl({1, 1}, {v}); }
Array scalarOf(Cls cls, double v) { return num(cls, {1, 1}, {v}); }
Array column(Values v) { return dbl({v.size(), 1}, v); }
// A 0 x 0 array, not to be swapped for dbl({3, 0}, {}): both have no elements, but the expected
// messages print the size, and some arguments accept one empty shape and refuse another.
Array emptyDouble() { return dbl({0, 0}, {}); }

// Marks the array complex even if the imaginary values are all 0. The expected coefficients depend
// on this, as they are stated as complex also where the product is real.
Array cplx(Dims dims, Values re, Values im)
{
    Array a = dbl(dims, re);
    a.im = im;
    a.complex = true;
    return a;
}

// A 1 x S row, the layout a selection needs; int32s({}) gives 1 x 0. A column of the same values
// is a different case, see SelectionAsColumn, and must be built with num.
Array int32s(Values v) { return num(Cls::Int32, {1, v.size()}, v); }

// The outer vector of elements runs over the elements of the struct array, the inner one over the
// fields in the order of names. A struct array without elements passes {} with dims such as {0,
// 0}, which still carries the field names.
Array structure(std::vector<std::string> names, std::vector<std::vector<Array>> elements, Dims dims)
{
    Array a;
    a.cls = Cls::Struct;
    a.dims = dims;
    a.fieldNames = names;
    a.elements = elements;
    return a;
}

// The usual 1 x 1 struct: the values become the one entry of elements, matched to names by
// position.
Array structure(std::vector<std::string> names, std::vector<Array> values)
{
    return structure(names, {values}, {1, 1});
}

// A path table from its rows (class first, then the points); column-major.
Array table(Cls cls, std::vector<Values> rows)
{
    const uint64_t r = rows.size();
    // The first row sets the width, and it may only be looked at when there is a row. Later rows
    // must be at least as long. Rows {0, 1, 2} and {0, 3, 0} become a 2 x 3 array stored as 0, 0,
    // 1, 3, 2, 0.
    const uint64_t k = r != 0 ? rows[0].size() : 0;
    Values v;
    for (uint64_t j = 0; j < k; ++j)
        for (uint64_t i = 0; i < r; ++i)
            v.push_back(rows[i][j]);
    return num(cls, {r, k}, v);
}

Array table8(std::vector<Values> rows) { return table(Cls::Uint8, rows); }

// A three-dimensional table from its pages, each a list of rows.
Array table3(Cls cls, std::vector<std::vector<Values>> pages)
{
    // Needs at least one page with at least one row, and pages of equal shape, since the sizes
    // come from the first row of the first page. Pages {{0, 1, 2}, {0, 1, 0}} and {{0, 2, 0}, {7,
    // 1, 1}} are stored as 0, 0, 1, 1, 2, 0, then 0, 7, 2, 1, 0, 1.
    const uint64_t r = pages[0].size();
    const uint64_t k = pages[0][0].size();
    Values v;
    for (const auto &page : pages)
        for (uint64_t j = 0; j < k; ++j)
            for (uint64_t i = 0; i < r; ++i)
                v.push_back(page[i][j]);
    return num(cls, {r, k, pages.size()}, v);
}

// The common scene: one scene column with p1 = (1,0,0), p2 = (1,1,0),
// p3 = (0,1,0).
const Values kPositions = {1, 0, 0, 1, 1, 0, 0, 1, 0};

// The dimensions are coordinate, scene column, point. With one scene column the nine values read
// as three points in turn; with two columns each point appears twice in a row, as in positions2
// below.
Array positions() { return dbl({3, 1, 3}, kPositions); }

Array scene(Array o, Array positions, Array coefficients)
{
    return structure({"O", "positions", "coefficients"}, {o, positions, coefficients});
}

// The defaults make paths easy to tell apart: points 1 and 2 give 0.5 * 0.5 = 0.25, points 1, 2
// and 3 give 0.5 * 0.5 * 2 = 0.5. The count stays 3, so a caller passes three coefficients.
Array scene(Values coefficients = {0.5, 0.5, 2})
{
    return scene(scalar(3), positions(), column(coefficients));
}

Array starts(uint64_t s = 1) { return dbl({3, s}, Values(3 * s, 0.0)); }

Array ends(uint64_t s = 1)
{
    Values v;
    // Puts the same end (0, 2, 0) in all s columns. With the starts all at the origin, each
    // selection entry then has the same geometry, and differences between result columns come from
    // the scene column or the table page.
    for (uint64_t k = 0; k < s; ++k)
        v.insert(v.end(), {0, 2, 0});
    return dbl({3, s}, v);
}

Array cls(double c) { return scalarOf(Cls::Uint8, c); }
Array sel1() { return int32s({1}); }

// Boxes as x, y and z arrays of 3 x N, the third row unread.
struct Box {
    // The member order matters because boxes are written as brace lists: low and high x, then y,
    // then z.
    double x0, x1, y0, y1, z0, z1;
};

// The count is passed apart from the boxes so that a case can let them disagree, such as a count
// of 3 with two boxes or 2.9 with three. Box kFarBox contributes 5, 6, 0 to each axis; the 0 only
// fills the third row.
Array obstacles(Array o, std::vector<Box> boxes)
{
    Values x, y, z;
    for (const Box &b : boxes) {
        x.insert(x.end(), {b.x0, b.x1, 0});
        y.insert(y.end(), {b.y0, b.y1, 0});
        z.insert(z.end(), {b.z0, b.z1, 0});
    }
    const uint64_t n = boxes.size();
    return structure({"O", "x", "y", "z"},
                     {o, dbl({3, n}, x), dbl({3, n}, y), dbl({3, n}, z)});
}

Array obstacles(std::vector<Box> boxes) { return obstacles(scalar(double(boxes.size())), boxes); }

// Boxes of the common scene: each meets one segment of the path (1, 2).
const Box kFirstSegmentBox = {0.4, 0.6, -0.1, 0.1, -0.1, 0.1};
// Path (1, 2) runs (0,0,0), (1,0,0), (1,1,0), (0,2,0). This box sits around (1, 0.5, 0), the
// middle of its second segment; the box above sits around (0.5, 0, 0) and the one below around
// (0.5, 1.5, 0).
const Box kMiddleSegmentBox = {0.9, 1.1, 0.4, 0.6, -0.1, 0.1};
const Box kLastSegmentBox = {0.4, 0.6, 1.4, 1.6, -0.1, 0.1};
// Lies away from every segment of the common scene, so it can pad a set of obstacles without
// changing a result.
const Box kFarBox = {5, 6, 5, 6, 5, 6};

// The expected results.
Array lengths(Dims dims, Values v) { return dbl(dims, v); }
Array coefficients(Dims dims, Values re, Values im) { return cplx(dims, re, im); }
// Supplies zero imaginary values, so the expected array is still a complex double and not a real
// one.
Array coefficients(Dims dims, Values re) { return cplx(dims, re, Values(re.size(), 0.0)); }

std::vector<Array> results(Array l, Array c) { return {l, c}; }

// The distance from p2 = (1,1,0) to the end (0,2,0), and also from the start (0,0,0) to p2. The
// root of 5 below is the distance from p1 = (1,0,0) to the end, as 1 + 4 = 5.
const double kRoot2 = sqrt(2.0);
const double kRoot5 = sqrt(5.0);
// Paths of the common scene, start (0,0,0), end (0,2,0).
const double kLen12 = (1.0 + 1.0) + kRoot2; // p1, p2
// Keep the order and the brackets of these sums. Floating-point addition is not associative, so a
// regrouped sum may differ in its last bit and no longer match a result that is compared bit for
// bit.
const double kLen1 = 1.0 + kRoot5;          // p1 alone
const double kLen123 = ((1.0 + 1.0) + 1.0) + 1.0;

// The six arguments rayeval needs, in calling order. Obstacles are the seventh and are added with
// withArg at index 6. Indices here count from 0 while the messages count from 1, so index 4 is
// "argument 5 (class)".
std::vector<Array> args(Array paths, Array scn, Array s, Array e, Array c, Array selection)
{
    return {paths, scn, s, e, c, selection};
}

// One start, one end, requested class 0 and scene column 1. Most refusal cases begin from this
// valid call and spoil one argument, so that the expected message can have one cause.
std::vector<Array> standardArgs(Array paths) { return args(paths, scene(), starts(), ends(), cls(0), sel1()); }

// Works on its own copy of the list, so a shared base stays as it was for the next case.
std::vector<Array> withArg(std::vector<Array> a, size_t index, Array value)
{
    // Index 6 on a list of six grows it to seven. A larger jump would leave default arrays in the
    // gap, which is why the cases with eight arguments set index 6 first and then index 7.
    if (index >= a.size())
        a.resize(index + 1);
    a[index] = value;
    return a;
}

// The path (1, 2) in a table of four columns.
Array path12() { return table8({{0, 1, 2, 0}}); }

// Start to p1 to p2 to end: length 1 + 1 + root 2, about 3.414, and coefficient 0.5 * 0.5. Many
// cases expect this very result to show that some extra or unusual input changed nothing.
std::vector<Array> result12() { return results(lengths({1, 1}, {kLen12}), coefficients({1, 1}, {0.25})); }

// Collects the cases in the order they are added. The group is copied into a case at the moment of
// the call, so it must be set before the first case of a group and stays in force until changed.
// Names such as NotAStruct or CountNaN occur in several groups, so a name identifies a case only
// together with its group.
struct Builder {
    std::vector<Case> cases;
    std::string group;

    // A case that must succeed; its error keeps the value Case starts with. The module is the last
    // parameter, so a case for intersects or specular_search has to state nlhs as well.
    void ok(const std::string &name, std::vector<Array> a, std::vector<Array> r, int nlhs = 2,
            const std::string &module = "rayeval")
    {
        Case c;
        c.group = group;
        c.name = name;
        c.module = module;
        c.nlhs = nlhs;
        c.args = a;
        c.results = r;
        cases.push_back(c);
    }

    // A case that must be refused, with the whole message including its final full stop or
    // newline. No results are set.
    void fails(const std::string &name, std::vector<Array> a, const std::string &error,
               int nlhs = 2, const std::string &module = "rayeval")
    {
        Case c;
        c.group = group;
        c.name = name;
        c.module = module;
        c.nlhs = nlhs;
        c.args = a;
        c.error = error;
        cases.push_back(c);
    }
};

void walkCases(Builder &b)
{
    b.group = "Walk";
    // A row holds the class, then point numbers, and 0 ends the path. Here class 0 visits points 1
    // and 2.
    b.ok("TwoPoints", standardArgs(path12()), result12());
    // No 0 closes this row, so the path must stop at the last column: four segments of length 1
    // and 0.5 * 0.5 * 2.
    b.ok("AllColumnsFilled", standardArgs(table8({{0, 1, 2, 3}})),
         results(lengths({1, 1}, {kLen123}), coefficients({1, 1}, {0.5})));
    // The 3 after the 0 must not be visited. Were it taken, the coefficient would be 0.5 * 2 = 1
    // and not 0.5.
    b.ok("ZeroEndsThePath", standardArgs(table8({{0, 1, 0, 3}})),
         results(lengths({1, 1}, {kLen1}), coefficients({1, 1}, {0.5})));
    // The narrowest table accepted: one class column and one point column. With one column less
    // the call is refused, see OneColumn.
    b.ok("TwoColumnTable", standardArgs(table8({{0, 1}})),
         results(lengths({1, 1}, {kLen1}), coefficients({1, 1}, {0.5})));
    // A zero coefficient stops the walk at that point. The segment up to the point is already
    // counted, so the length is 1 and not the full path, while the coefficient is 0.
    b.ok("FirstCoefficientZero",
         args(path12(), scene({0, 0.5, 2}), starts(), ends(), cls(0), sel1()),
         results(lengths({1, 1}, {1.0}), coefficients({1, 1}, {0.0})));
    // The walk stops at the second point: two segments of 1 are counted and the last one, root 2,
    // is not.
    b.ok("SecondCoefficientZero",
         args(path12(), scene({0.5, 0, 2}), starts(), ends(), cls(0), sel1()),
         results(lengths({1, 1}, {1.0 + 1.0}), coefficients({1, 1}, {0.0})));
    // The imaginary part of a one-point path is copied, bit for bit.
    b.ok("ComplexCoefficientCopied",
         args(table8({{0, 1, 0, 0}}),
              scene(scalar(3), positions(), cplx({3, 1}, {0.3, 0.5, 2}, {0.7, -0.1, 0})),
              starts(), ends(), cls(0), sel1()),
         results(lengths({1, 1}, {kLen1}), coefficients({1, 1}, {0.3}, {0.7})));
    // Polar product: (0 + 1i)(0 + 1i) gives -1 and about 1.2e-16i.
    {
        // Filled in by hand because ok has no parameter for a tolerance. Both factors have angle
        // pi/2, so the product has angle pi: the cosine gives -1 and the sine of the double
        // nearest pi gives about 1.22e-16.
        Case c;
        c.group = b.group;
        c.name = "PolarProductRounding";
        c.module = "rayeval";
        c.args = args(path12(), scene(scalar(3), positions(), cplx({3, 1}, {0, 0, 2}, {1, 1, 0})),
                      starts(), ends(), cls(0), sel1());
        c.results = results(lengths({1, 1}, {kLen12}),
                            coefficients({1, 1}, {-1.0}, {1.2246467991473532e-16}));
        // The imaginary part is a rounding remainder that may differ between maths libraries, so
        // this case cannot ask for equal bits.
        c.tolerance = 1e-15;
        b.cases.push_back(c);
    }
    // The selection gives the result its columns, one per entry, even if the same scene column is
    // named twice.
    b.ok("SelectionRepeated",
         args(path12(), scene(), starts(2), ends(2), cls(0), int32s({1, 1})),
         results(lengths({1, 2}, {kLen12, kLen12}), coefficients({1, 2}, {0.25, 0.25})));
    // With class 3 requested, rows of class 0 are admitted as well and the row of class 5 is not.
    // Admitted rows are packed together: the result has two rows, for table rows 1 and 3.
    b.ok("ClassFilter",
         args(table8({{0, 1, 2, 0}, {5, 1, 0, 0}, {0, 1, 0, 0}}), scene(), starts(), ends(), cls(3),
              sel1()),
         results(lengths({2, 1}, {kLen12, kLen1}), coefficients({2, 1}, {0.25, 0.5})));
    // Row 3 has the requested class but 0 as its first point, so it holds no path and takes no
    // result row. What remains is row 1 (class 3) and row 4 (class 0).
    b.ok("RequestedClassRows",
         args(table8({{3, 1, 2, 0}, {4, 1, 0, 0}, {3, 0, 1, 0}, {0, 1, 0, 0}}), scene(), starts(),
              ends(), cls(3), sel1()),
         results(lengths({2, 1}, {kLen12, kLen1}), coefficients({2, 1}, {0.25, 0.5})));
    // Neither row is admitted, one for its class and one for having no first point. The result has
    // no rows but keeps its column for the selection entry.
    b.ok("NoAdmittedRow", standardArgs(table8({{5, 1, 2, 0}, {0, 0, 1, 0}})),
         results(lengths({0, 1}, {}), coefficients({0, 1}, {})));
    // The counterpart of NoAdmittedRow: the admitted row still counts, so the result is 1 x 0 and
    // not 0 x 0.
    b.ok("EmptySelection",
         args(path12(), scene(), dbl({3, 0}, {}), dbl({3, 0}, {}), cls(0), int32s({})),
         results(lengths({1, 0}, {}), coefficients({1, 0}, {})));
    b.ok("NoRows", standardArgs(num(Cls::Uint8, {0, 3}, {})),
         results(lengths({0, 1}, {}), coefficients({0, 1}, {})));
    b.ok("Uint16Table", standardArgs(table(Cls::Uint16, {{0, 1, 2, 0}})), result12());
    // 259 is not reduced to 8 bits: it is not class 3.
    b.ok("Uint16ClassAbove255",
         args(table(Cls::Uint16, {{259, 1, 2}, {3, 1, 0}}), scene(), starts(), ends(), cls(3), sel1()),
         results(lengths({1, 1}, {kLen1}), coefficients({1, 1}, {0.5})));

    // Two pages, two scene columns, selection (2, 1): column 0 holds page 1
    // (one admitted row; row 1 stays 0), column 1 holds page 0.
    const Array positions2 = dbl({3, 2, 3}, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0});
    // The scene columns share their positions and differ in the coefficients of points 1 and 3:
    // 0.5 and 2 in the first column, 2 and 0.5 in the second. Taking p1 from the wrong column
    // would give 2 where 0.5 is expected.
    const Array coefficients2 = dbl({3, 2}, {0.5, 0.5, 2, 2, 0.5, 0.5});
    // Entry 2 uses scene column 2 and page 2: point 2 alone gives root 2 + root 2 and 0.5, and the
    // class 7 row is left out. Entry 1 uses column 1 and page 1 with two admitted rows. The longer
    // column sets the row count, so the first result column is filled up with 0. Expected values
    // are listed column by column.
    b.ok("ThreeDimensionalTable",
         args(table3(Cls::Uint8, {{{0, 1, 2}, {0, 1, 0}}, {{0, 2, 0}, {7, 1, 1}}}),
              scene(scalar(3), positions2, coefficients2), starts(2), ends(2), cls(0),
              int32s({2, 1})),
         results(lengths({2, 2}, {kRoot2 + kRoot2, 0, kLen12, kLen1}),
                 coefficients({2, 2}, {0.5, 0, 0.25, 0.5})));

    b.group = "Obstacles";
    // A blocked segment adds nothing to the length, and the coefficient becomes 0. Blocked at the
    // first segment the length is 0, at the second 1, at the third 1 + 1.
    b.ok("FirstSegmentBlocked", withArg(standardArgs(path12()), 6, obstacles({kFirstSegmentBox})),
         results(lengths({1, 1}, {0.0}), coefficients({1, 1}, {0.0})));
    b.ok("MiddleSegmentBlocked", withArg(standardArgs(path12()), 6, obstacles({kMiddleSegmentBox})),
         results(lengths({1, 1}, {1.0}), coefficients({1, 1}, {0.0})));
    b.ok("LastSegmentBlocked", withArg(standardArgs(path12()), 6, obstacles({kLastSegmentBox})),
         results(lengths({1, 1}, {1.0 + 1.0}), coefficients({1, 1}, {0.0})));
    b.ok("NoBoxMet", withArg(standardArgs(path12()), 6, obstacles({kFarBox, kFarBox})), result12());
    // The first box is not met, so the search has to go on to the second before the path counts as
    // free.
    b.ok("SecondBoxBlocks",
         withArg(standardArgs(path12()), 6, obstacles({kFarBox, kMiddleSegmentBox})),
         results(lengths({1, 1}, {1.0}), coefficients({1, 1}, {0.0})));
    // A first segment whose ends are more than the double range apart on x
    // runs through the box about the origin.
    b.ok("SegmentBeyondTheDoubleRange",
         withArg(args(table8({{0, 1}}), scene(scalar(1), dbl({3, 1, 1}, {1.5e308, 0.5e308, 0}), column({0.5})),
                      dbl({3, 1}, {-1.5e308, -0.5e308, 0}), dbl({3, 1}, {1.5e308, 0.5e308, 0}), cls(0), sel1()),
                 6, obstacles({{-1, 1, -1, 1, -1, 1}})),
         results(lengths({1, 1}, {0.0}), coefficients({1, 1}, {0.0})));
    // A first segment whose ends are 1.8e308 apart on z, with a box wholly
    // beyond its end (not met) or touching it (met).
    {
        // The segment runs down z from 1e308 to -0.8e308. The box reaches from -1e308 up to
        // boxEnd: at -0.9e308 it stops short of the segment's end, at -0.8e308 it just touches it.
        // The short second segment, 0.5 along y, lies at the same z as that end.
        const auto farApart = [](double boxEnd) {
            return withArg(args(table8({{0, 1}}),
                                scene(scalar(1), dbl({3, 1, 1}, {0, 0, -0.8e308}), column({0.5})),
                                dbl({3, 1}, {0, 0, 1e308}), dbl({3, 1}, {0, 0.5, -0.8e308}), cls(0),
                                sel1()),
                           6, obstacles({{-1, 1, -1, 1, -1e308, boxEnd}}));
        };
        // The distance 1.8e308 is above the largest double, so the length is infinity. The
        // coefficient 0.5 is what shows that the path was not blocked.
        b.ok("SegmentFarApartBoxWhollyBeyondItsEnd", farApart(-0.9e308),
             results(lengths({1, 1}, {HUGE_VAL}), coefficients({1, 1}, {0.5})));
        b.ok("SegmentFarApartBoxTouchingItsEnd", farApart(-0.8e308),
             results(lengths({1, 1}, {0.0}), coefficients({1, 1}, {0.0})));
    }
    // The same set serves every path: the first path's blocking box moves to
    // the front, and results do not depend on the order.
    b.ok("SetServesEveryPath",
         withArg(args(table8({{0, 1, 2, 0}, {0, 1, 2, 3}, {0, 1, 0, 0}}), scene(), starts(), ends(),
                      cls(0), sel1()),
                 6, obstacles({kFarBox, kLastSegmentBox, kMiddleSegmentBox})),
         results(lengths({3, 1}, {1.0, 1.0, kLen1}), coefficients({3, 1}, {0, 0, 0.5})));
}

void entryCases(Builder &b)
{
    b.group = "Entry";
    // The box in the seventh argument would block the first segment and give length 0. With eight
    // arguments the expected result is that of the free path.
    b.ok("EightArgumentsSeventhNotRead",
         withArg(withArg(standardArgs(path12()), 6, obstacles({kFirstSegmentBox})), 7,
                 num(Cls::Char, {1, 3}, {'a', 'b', 'c'})),
         result12());
    b.ok("EightArgumentsSeventhNotAStruct",
         withArg(withArg(standardArgs(path12()), 6, scalar(1)), 7, scalar(2)), result12());
    b.ok("ObstacleCountZero", withArg(standardArgs(path12()), 6, obstacles(scalar(0), {})), result12());
    // With a count of 0 the axes may be 0 x 0 as well as 3 x 0; they need not hold the 3*N - 1
    // values asked for when there are boxes.
    b.ok("ObstacleCountZeroEmptyAxes",
         withArg(standardArgs(path12()), 6,
                 structure({"O", "x", "y", "z"}, {scalar(0), emptyDouble(), emptyDouble(), emptyDouble()})),
         result12());
    // 2.9 boxes are two: the third, which would block, takes no part.
    b.ok("ObstacleCountTruncated",
         withArg(standardArgs(path12()), 6, obstacles(scalar(2.9), {kFarBox, kFarBox, kFirstSegmentBox})),
         result12());
    // The same three boxes as in the case above. Counted as 3, the last one takes part and blocks
    // the first segment, which shows that only the count made the difference.
    b.ok("ObstacleCountThree",
         withArg(standardArgs(path12()), 6, obstacles(scalar(3), {kFarBox, kFarBox, kFirstSegmentBox})),
         results(lengths({1, 1}, {0.0}), coefficients({1, 1}, {0.0})));
    // The axes need 3N - 1 values: the unread third value of the last box
    // may be missing.
    b.ok("ObstacleAxesShortestAccepted",
         withArg(standardArgs(path12()), 6,
                 structure({"O", "x", "y", "z"},
                           {scalar(1), dbl({1, 2}, {0.4, 0.6}), dbl({1, 2}, {-0.1, 0.1}),
                            dbl({1, 2}, {-0.1, 0.1})})),
         results(lengths({1, 1}, {0.0}), coefficients({1, 1}, {0.0})));
    // 3.7 points are three, which then agrees with the three rows of coefficients.
    b.ok("SceneCountTruncated",
         args(path12(), scene(scalar(3.7), positions(), column({0.5, 0.5, 2})), starts(), ends(), cls(0),
              sel1()),
         result12());
    // With no result requested the lengths are still expected as one output, the same as for one
    // requested.
    b.ok("NoResultRequested", standardArgs(path12()), {lengths({1, 1}, {kLen12})}, 0);
    b.ok("OneResultRequested", standardArgs(path12()), {lengths({1, 1}, {kLen12})}, 1);
    // Only the first 1 x 4 page belongs to selection entry 1. The 9s behind it are no valid points
    // of a three-point scene, so reading them would turn this into an error.
    b.ok("FourDimensionalTable",
         standardArgs(num(Cls::Uint8, {1, 4, 1, 2}, {0, 1, 2, 0, 9, 9, 9, 9})), result12());
    // Only the first element is the scene. The second has a count of 1 and empty arrays, which
    // would be refused if it were looked at.
    b.ok("SceneStructArrayFirstElement",
         args(path12(),
              structure({"O", "positions", "coefficients"},
                        {{scalar(3), positions(), column({0.5, 0.5, 2})}, {scalar(1), emptyDouble(), emptyDouble()}},
                        {1, 2}),
              starts(), ends(), cls(0), sel1()),
         result12());
    // Fields are found by name: here they come in another order and with one that the scene does
    // not use.
    b.ok("SceneWithMoreFields",
         args(path12(),
              structure({"name", "coefficients", "positions", "O"},
                        {num(Cls::Char, {1, 1}, {'s'}), column({0.5, 0.5, 2}), positions(), scalar(3)}),
              starts(), ends(), cls(0), sel1()),
         result12());

    b.group = "ClassArgument";
    // Requested class 3 admits both rows and class 0 only the second, so the number of result rows
    // shows which value was taken from the class argument.
    const Array class3Table = table8({{3, 1, 2, 0}, {0, 1, 0, 0}});
    const std::vector<Array> class3Results =
        results(lengths({2, 1}, {kLen12, kLen1}), coefficients({2, 1}, {0.25, 0.5}));
    b.ok("Uint8", args(class3Table, scene(), starts(), ends(), cls(3), sel1()), class3Results);
    // A uint8 argument may be longer, and its first element counts. A double must be a scalar, see
    // DoubleVector in the group ClassChecks.
    b.ok("Uint8FirstElement",
         args(class3Table, scene(), starts(), ends(), num(Cls::Uint8, {1, 2}, {3, 4}), sel1()),
         class3Results);
    b.ok("DoubleByValue", args(class3Table, scene(), starts(), ends(), scalar(3), sel1()), class3Results);
    b.ok("SingleByValue",
         args(class3Table, scene(), starts(), ends(), scalarOf(Cls::Single, 3), sel1()), class3Results);
    b.ok("Int32ByValue",
         args(class3Table, scene(), starts(), ends(), scalarOf(Cls::Int32, 3), sel1()), class3Results);
    b.ok("Uint64ByValue",
         args(class3Table, scene(), starts(), ends(), scalarOf(Cls::Uint64, 3), sel1()), class3Results);
    b.ok("DoubleZero", args(class3Table, scene(), starts(), ends(), scalar(0), sel1()),
         results(lengths({1, 1}, {kLen1}), coefficients({1, 1}, {0.5})));
    // 255 is the upper end of the accepted range; 256 is refused in Above255.
    b.ok("Double255", args(table8({{255, 1, 2, 0}}), scene(), starts(), ends(), scalar(255), sel1()),
         result12());
}

void fixedTextCases(Builder &b)
{
    // The newline at the end is part of these two texts, and the third has none. They are compared
    // as they stand, so do not even them out.
    const std::string wrongCount = "Wrong number of arguments\n";
    const std::string wrongClass = "Field paths must be either of type UInt8 or UInt16.\n";
    const std::string oneColumn = "Paths matrix has to have at least 2 columns.";
    b.group = "FixedTexts";
    b.fails("ThreeResults", standardArgs(path12()), wrongCount, 3);
    b.fails("FiveArguments", {path12(), scene(), starts(), ends(), cls(0)}, wrongCount);
    b.fails("NoArguments", {}, wrongCount, 0);
    // All six arguments are wrong as well, so the text shows that the counts are tested before any
    // argument is read.
    b.fails("CountTestedFirst", args(dbl({1, 2}, {0, 1}), scalar(1), scalar(1), scalar(1), scalar(1), scalar(1)),
            wrongCount, 3);
    b.fails("DoubleTable", standardArgs(dbl({1, 4}, {0, 1, 2, 0})), wrongClass);
    b.fails("Int16Table", standardArgs(num(Cls::Int16, {1, 4}, {0, 1, 2, 0})), wrongClass);
    // The table's class is tested before the scene: the scalar scene would be refused with a
    // message of its own.
    b.fails("TableClassTestedBeforeScene",
            args(dbl({1, 4}, {0, 1, 2, 0}), scalar(1), scalar(1), scalar(1), scalar(1), scalar(1)), wrongClass);
    b.fails("OneColumn", standardArgs(table8({{0}, {0}})), oneColumn);
    b.fails("NoColumns", standardArgs(num(Cls::Uint8, {2, 0}, {})), oneColumn);
    // A 0 x 0 table is refused for its columns, while the 0 x 3 table of NoRows is accepted and
    // gives an empty result.
    b.fails("EmptyTable", standardArgs(num(Cls::Uint8, {0, 0}, {})), oneColumn);
    b.fails("OneColumnUint16WithObstacles",
            withArg(standardArgs(table(Cls::Uint16, {{0}})), 6, obstacles({kFarBox})), oneColumn);
    b.fails("OneColumnNoResultRequested", standardArgs(table8({{1}})), oneColumn, 0);
    // The column test comes after every other argument has been read.
    b.fails("OneColumnAfterSceneTests", args(table8({{0}}), scalar(1), starts(), ends(), cls(0), sel1()),
            "rayeval: argument 2 (scene) must be a struct; got double of size 1x1.");
}

void safeHandlingCases(Builder &b)
{
    const std::vector<Array> base = standardArgs(path12());
    const std::string scenePrefix = "rayeval: argument 2 (scene)";
    b.group = "SceneChecks";
    b.fails("NotAStruct", withArg(base, 1, column({3})), scenePrefix + " must be a struct; got double of size 1x1.");
    // There is no helper for cells, so a lambda fills one in. It wraps a valid scene, which must
    // not be unwrapped.
    b.fails("Cell", withArg(base, 1, [] {
                Array c;
                c.cls = Cls::Cell;
                c.dims = {1, 1};
                c.elements = {{scene()}};
                return c;
            }()),
            scenePrefix + " must be a struct; got cell of size 1x1.");
    // The field names are all there but no element to read them from, so this gets a message of
    // its own and not that of a missing field.
    b.fails("EmptyStructArray",
            withArg(base, 1, structure({"O", "positions", "coefficients"}, {}, {0, 0})),
            scenePrefix + " must be a struct with at least one element; got struct of size 0x0.");
    b.fails("MissingO",
            withArg(base, 1, structure({"positions", "coefficients"}, {positions(), column({0.5, 0.5, 2})})),
            scenePrefix + " must have a field \"O\"; got a struct without it.");
    b.fails("MissingPositions",
            withArg(base, 1, structure({"O", "coefficients"}, {scalar(3), column({0.5, 0.5, 2})})),
            scenePrefix + " must have a field \"positions\"; got a struct without it.");
    b.fails("MissingCoefficients",
            withArg(base, 1, structure({"O", "positions"}, {scalar(3), positions()})),
            scenePrefix + " must have a field \"coefficients\"; got a struct without it.");
    const std::string countPrefix = scenePrefix + " field \"O\"";
    // Changes the count alone. Positions and coefficients stay those of three points, so a count
    // that passes the range test is then held against three rows.
    const auto withCount = [&](Array o) {
        return withArg(base, 1, scene(o, positions(), column({0.5, 0.5, 2})));
    };
    b.fails("CountNotDouble", withCount(scalarOf(Cls::Uint8, 3)),
            countPrefix + " must be a non-empty real double; got uint8 of size 1x1.");
    b.fails("CountEmpty", withCount(emptyDouble()),
            countPrefix + " must be a non-empty real double; got double of size 0x0.");
    b.fails("CountComplex", withCount(cplx({1, 1}, {3}, {1})),
            countPrefix + " must be a non-empty real double; got complex double of size 1x1.");
    b.fails("CountNegative", withCount(scalar(-1)), countPrefix + " must be a count in 0..4294967295; got -1.");
    // The sign is judged before the fraction is cut off. Truncated first, -0.5 would become 0 and
    // pass as a count.
    b.fails("CountNegativeFraction", withCount(scalar(-0.5)),
            countPrefix + " must be a count in 0..4294967295; got -0.5.");
    b.fails("CountNaN", withCount(scalar(NAN)), countPrefix + " must be a count in 0..4294967295; got NaN.");
    b.fails("CountInfinite", withCount(scalar(INFINITY)),
            countPrefix + " must be a count in 0..4294967295; got Inf.");
    b.fails("CountMinusInfinite", withCount(scalar(-INFINITY)),
            countPrefix + " must be a count in 0..4294967295; got -Inf.");
    // 2^32 is one more than the largest count accepted.
    b.fails("Count2To32", withCount(scalar(4294967296.0)),
            countPrefix + " must be a count in 0..4294967295; got 4294967296.");
    b.fails("CountHuge", withCount(scalar(1e300)), countPrefix + " must be a count in 0..4294967295; got 1e+300.");
    b.fails("CountNotRowCount", withCount(scalar(2)),
            scenePrefix + " field \"coefficients\" must have O = 2 rows; got 3.");
    // The largest count passes the range test, so the refusal comes from the comparison with the
    // rows of coefficients.
    b.fails("CountLargeNotRowCount", withCount(scalar(4294967295.0)),
            scenePrefix + " field \"coefficients\" must have O = 4294967295 rows; got 3.");
    b.fails("PositionsComplex",
            withArg(base, 1, scene(scalar(3), cplx({3, 3}, Values(9, 0.0), Values(9, 1.0)), column({0.5, 0.5, 2}))),
            scenePrefix + " field \"positions\" must be a real double; got complex double of size 3x3.");
    b.fails("PositionsInt32",
            withArg(base, 1, scene(scalar(3), num(Cls::Int32, {3, 3}, kPositions), column({0.5, 0.5, 2}))),
            scenePrefix + " field \"positions\" must be a real double; got int32 of size 3x3.");
    // The need is 3 coordinates * 1 column * 3 points = 9 values; two points give 6.
    b.fails("PositionsTooFew",
            withArg(base, 1, scene(scalar(3), dbl({3, 2}, {1, 0, 0, 1, 1, 0}), column({0.5, 0.5, 2}))),
            scenePrefix + " field \"positions\" must hold at least 3*V*O = 9 values; got 6.");
    // V comes from the columns of coefficients. Two columns double the need to 3 * 2 * 3 = 18,
    // although the positions are right for one.
    b.fails("PositionsTooFewForColumns",
            withArg(base, 1, scene(scalar(3), positions(), dbl({3, 2}, {0.5, 0.5, 2, 0.5, 0.5, 2}))),
            scenePrefix + " field \"positions\" must hold at least 3*V*O = 18 values; got 9.");
    b.fails("CoefficientsSingle",
            withArg(base, 1, scene(scalar(3), positions(), num(Cls::Single, {3, 1}, {0.5, 0.5, 2}))),
            scenePrefix + " field \"coefficients\" must be a double; got single of size 3x1.");
    // Three values are there, but as one row with three scene columns. The rows are compared with
    // the count, not the number of elements.
    b.fails("CoefficientsAsRow",
            withArg(base, 1, scene(scalar(3), positions(), dbl({1, 3}, {0.5, 0.5, 2}))),
            scenePrefix + " field \"coefficients\" must have O = 3 rows; got 1.");

    b.group = "PointChecks";
    b.fails("StartsNotDouble", withArg(base, 2, num(Cls::Uint8, {3, 1}, {0, 0, 0})),
            "rayeval: argument 3 (starts) must be a real double; got uint8 of size 3x1.");
    b.fails("StartsComplex", withArg(base, 2, cplx({3, 1}, {0, 0, 0}, {0, 1, 0})),
            "rayeval: argument 3 (starts) must be a real double; got complex double of size 3x1.");
    b.fails("StartsTooShort", withArg(base, 2, dbl({2, 1}, {0, 0})),
            "rayeval: argument 3 (starts) must be 3 x S = 3 x 1 or a vector of 3*S = 3 values; got double of "
            "size 2x1.");
    b.fails("StartsEmpty", withArg(base, 2, emptyDouble()),
            "rayeval: argument 3 (starts) must be 3 x S = 3 x 1 or a vector of 3*S = 3 values; got double of "
            "size 0x0.");
    b.fails("EndsNotDouble", withArg(base, 3, num(Cls::Logical, {3, 1}, {0, 1, 0})),
            "rayeval: argument 4 (ends) must be a real double; got logical of size 3x1.");
    // S is taken from the selection, here 2. One end is then too few although it is a valid 3 x 1
    // array in itself.
    b.fails("EndsTooShortForSelection",
            args(path12(), scene(), starts(2), ends(1), cls(0), int32s({1, 1})),
            "rayeval: argument 4 (ends) must be 3 x S = 3 x 2 or a vector of 3*S = 6 values; got double of "
            "size 3x1.");

    b.group = "ClassChecks";
    const std::string classPrefix = "rayeval: argument 5 (class)";
    const std::string classExpected = classPrefix + " must be a non-empty uint8 or a real numeric scalar; got ";
    b.fails("EmptyUint8", withArg(base, 4, num(Cls::Uint8, {0, 0}, {})), classExpected + "uint8 of size 0x0.");
    b.fails("EmptyDouble", withArg(base, 4, emptyDouble()), classExpected + "double of size 0x0.");
    b.fails("DoubleVector", withArg(base, 4, dbl({1, 2}, {3, 3})), classExpected + "double of size 1x2.");
    b.fails("ComplexDouble", withArg(base, 4, cplx({1, 1}, {3}, {1})), classExpected + "complex double of size 1x1.");
    // The character '3' is not taken as the number 3: char and logical do not pass as numeric
    // classes here.
    b.fails("Char", withArg(base, 4, num(Cls::Char, {1, 1}, {'3'})), classExpected + "char of size 1x1.");
    b.fails("Logical", withArg(base, 4, num(Cls::Logical, {1, 1}, {1})), classExpected + "logical of size 1x1.");
    b.fails("Struct", withArg(base, 4, structure({"c"}, {scalar(3)})), classExpected + "struct of size 1x1.");
    const std::string classRange = classPrefix + " must be a whole number in 0..255; got ";
    b.fails("Fraction", withArg(base, 4, scalar(2.5)), classRange + "2.5.");
    b.fails("Above255", withArg(base, 4, scalar(256)), classRange + "256.");
    b.fails("Negative", withArg(base, 4, scalar(-1)), classRange + "-1.");
    b.fails("NaN", withArg(base, 4, scalar(NAN)), classRange + "NaN.");
    b.fails("Int16Negative", withArg(base, 4, scalarOf(Cls::Int16, -3)), classRange + "-3.");
    // Cut to 8 bits, 300 would become 44, a valid class. The value must be refused and not
    // reduced.
    b.fails("Uint16Above255", withArg(base, 4, scalarOf(Cls::Uint16, 300)), classRange + "300.");

    b.group = "SelectionChecks";
    const std::string selPrefix = "rayeval: argument 6 (selection)";
    b.fails("Double", withArg(base, 5, scalar(1)), selPrefix + " must be int32; got double of size 1x1.");
    b.fails("Uint32", withArg(base, 5, scalarOf(Cls::Uint32, 1)), selPrefix + " must be int32; got uint32 of size 1x1.");
    // S counts columns, so a 0 x 2 array claims two entries and holds none. Going by S alone would
    // read values that do not exist.
    b.fails("ColumnsWithoutEntries", withArg(base, 5, num(Cls::Int32, {0, 2}, {})),
            selPrefix + " must hold an entry for each of its S = 2 columns; got int32 of size 0x2.");
    // Entries are numbered from 1 in the messages. The common scene has one column, hence the
    // range 1..1.
    b.fails("EntryZero", withArg(base, 5, int32s({0})), selPrefix + " entry 1 must be a scene column in 1..1; got 0.");
    b.fails("EntryNegative", withArg(base, 5, int32s({-1})),
            selPrefix + " entry 1 must be a scene column in 1..1; got -1.");
    b.fails("EntryAboveColumns", args(path12(), scene(), starts(2), ends(2), cls(0), int32s({1, 2})),
            selPrefix + " entry 2 must be a scene column in 1..1; got 2.");
    // The smallest int32. Subtracting 1 to get a zero-based index would overflow in 32 bits, so
    // the range has to be tested on the entry itself.
    b.fails("EntryMostNegative", withArg(base, 5, int32s({-2147483648.0})),
            selPrefix + " entry 1 must be a scene column in 1..1; got -2147483648.");
    // Three scene columns but a table of two pages.
    const Array positions3 = dbl({3, 3, 3}, [] {
        // For each point its three coordinates are repeated once per scene column, giving 27
        // values in the order coordinate, column, point.
        Values v;
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c)
                v.insert(v.end(), kPositions.begin() + 3 * p, kPositions.begin() + 3 * p + 3);
        return v;
    }());
    const Array scene3 = scene(scalar(3), positions3, dbl({3, 3}, Values(9, 0.5)));
    const Array twoPages = table3(Cls::Uint8, {{{0, 1, 0}}, {{0, 2, 0}}});
    // Entry 3 is a valid scene column, as there are three, but the table has two pages. The entry
    // must satisfy both limits.
    b.fails("EntryBeyondPages", args(twoPages, scene3, starts(), ends(), cls(0), int32s({3})),
            selPrefix + " entry 1 must be a page of the path table in 1..2; got 3.");
    // The last page that exists: its path visits point 2 alone, root 2 + root 2, with the
    // coefficient 0.5.
    b.ok("EntryOnLastPage", args(twoPages, scene3, starts(), ends(), cls(0), int32s({2})),
         results(lengths({1, 1}, {kRoot2 + kRoot2}), coefficients({1, 1}, {0.5})));

    b.group = "ObstacleChecks";
    const std::string obsPrefix = "rayeval: argument 7 (obstacles)";
    const auto withObstacles = [&](Array o) { return withArg(base, 6, o); };
    // The values that kFarBox has on each axis, so the fields not under test are valid for one
    // box.
    const Array axis = dbl({3, 1}, {5, 6, 0});
    b.fails("NotAStruct", withObstacles(scalar(1)), obsPrefix + " must be a struct; got double of size 1x1.");
    b.fails("EmptyStructArray", withObstacles(structure({"O", "x", "y", "z"}, {}, {1, 0})),
            obsPrefix + " must be a struct with at least one element; got struct of size 1x0.");
    b.fails("MissingO", withObstacles(structure({"x", "y", "z"}, {axis, axis, axis})),
            obsPrefix + " must have a field \"O\"; got a struct without it.");
    b.fails("MissingZ", withObstacles(structure({"O", "x", "y"}, {scalar(1), axis, axis})),
            obsPrefix + " must have a field \"z\"; got a struct without it.");
    b.fails("CountNotDouble", withObstacles(structure({"O", "x", "y", "z"}, {scalarOf(Cls::Int32, 1), axis, axis, axis})),
            obsPrefix + " field \"O\" must be a non-empty real double; got int32 of size 1x1.");
    b.fails("CountNegative", withObstacles(obstacles(scalar(-1), {kFarBox})),
            obsPrefix + " field \"O\" must be a count in 0..4294967295; got -1.");
    b.fails("CountNaN", withObstacles(obstacles(scalar(NAN), {kFarBox})),
            obsPrefix + " field \"O\" must be a count in 0..4294967295; got NaN.");
    b.fails("Count2To32", withObstacles(obstacles(scalar(4294967296.0), {kFarBox})),
            obsPrefix + " field \"O\" must be a count in 0..4294967295; got 4294967296.");
    // Three boxes need 3 * 3 - 1 = 8 values on an axis, and two boxes supply 6.
    b.fails("CountAboveBoxes", withObstacles(obstacles(scalar(3), {kFarBox, kFarBox})),
            obsPrefix + " field \"x\" must hold at least 3*N-1 = 8 values; got 6.");
    b.fails("AxisComplex",
            withObstacles(structure({"O", "x", "y", "z"}, {scalar(1), cplx({3, 1}, {5, 6, 0}, {1, 1, 1}), axis, axis})),
            obsPrefix + " field \"x\" must be a real double; got complex double of size 3x1.");
    // For two boxes 5 values are needed. Here x has 6, y has 4 and z has 3: two axes are short,
    // and the message names y because the axes are tested in the order x, y, z.
    b.fails("AxisShort",
            withObstacles(structure({"O", "x", "y", "z"},
                                    {scalar(2), dbl({3, 2}, {5, 6, 0, 5, 6, 0}), dbl({1, 4}, {5, 6, 0, 5}), axis})),
            obsPrefix + " field \"y\" must hold at least 3*N-1 = 5 values; got 4.");
    b.fails("AxisMissingValues",
            withObstacles(structure({"O", "x", "y", "z"}, {scalar(1), axis, axis, emptyDouble()})),
            obsPrefix + " field \"z\" must hold at least 3*N-1 = 2 values; got 0.");

    b.group = "PathChecks";
    const std::string pathPrefix = "rayeval: argument 1 (paths)";
    // The column in the message counts the class column too: the 4 is the second point of the path
    // but stands in column 3.
    b.fails("PointAboveCount", standardArgs(table8({{0, 1, 4, 0}})),
            pathPrefix + " row 1 column 3 must be a scene point in 1..3; got 4.");
    b.fails("PointInLaterRow", standardArgs(table8({{0, 1, 2, 0}, {0, 3, 2, 200}})),
            pathPrefix + " row 2 column 4 must be a scene point in 1..3; got 200.");
    b.fails("Uint16PointAboveCount", standardArgs(table(Cls::Uint16, {{0, 65535, 0}})),
            pathPrefix + " row 1 column 2 must be a scene point in 1..3; got 65535.");
    // With no points the range is printed as 1..0, which no entry can meet, so any admitted row is
    // refused.
    b.fails("SceneWithoutPoints",
            args(path12(), scene(scalar(0), emptyDouble(), dbl({0, 1}, {})), starts(), ends(), cls(0), sel1()),
            pathPrefix + " row 1 column 2 must be a scene point in 1..0; got 1.");
    // Read as the walks read: only admitted rows, only up to the first 0.
    b.ok("RowsNotAdmittedNotChecked", standardArgs(table8({{0, 1, 2, 0}, {5, 9, 9, 9}, {0, 0, 9, 9}})),
         result12());
    // The 250 stands behind the 0 that ends the path, so it is never used as a point.
    b.ok("EntriesAfterZeroNotChecked", standardArgs(table8({{0, 1, 2, 0, 250}})), result12());
    b.ok("SceneWithoutPointsNoAdmittedRow",
         args(table8({{1, 1, 2}}), scene(scalar(0), emptyDouble(), dbl({0, 1}, {})), starts(), ends(), cls(0), sel1()),
         results(lengths({0, 1}, {}), coefficients({0, 1}, {})));
    // Page 1 holds the valid path (1, 2), page 2 the point 7 that the scene lacks. The next cases
    // select one page each, which shows that only selected pages are tested.
    const Array pages = table3(Cls::Uint8, {{{0, 1, 2}}, {{0, 7, 0}}});
    const Array positions2 = dbl({3, 2, 3}, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0});
    const Array scene2 = scene(scalar(3), positions2, dbl({3, 2}, {0.5, 0.5, 2, 0.5, 0.5, 2}));
    // With no selection entry nothing is walked, so no point is read.
    b.ok("NoSelectionNotChecked",
         args(table8({{0, 9, 0}}), scene(), dbl({3, 0}, {}), dbl({3, 0}, {}), cls(0), int32s({})),
         results(lengths({1, 0}, {}), coefficients({1, 0}, {})));
    b.ok("PagesNotSelectedNotChecked", args(pages, scene2, starts(), ends(), cls(0), int32s({1})), result12());
    // The page is named in the message here; for a table with one page it is left out.
    b.fails("PointOnSelectedPage", args(pages, scene2, starts(), ends(), cls(0), int32s({2})),
            pathPrefix + " row 1 column 2 page 2 must be a scene point in 1..3; got 7.");
    // Limits of the 32-bit counts and signed 32-bit indices; the arrays are
    // empty, so they cost no memory.
    b.group = "SizeLimits";
    // 3 * 715827882 = 2147483646 still fits a signed 32-bit index, and 3 * 715827883 = 2147483649
    // does not. This is the first S that is too large.
    b.fails("SelectionColumns", withArg(base, 5, num(Cls::Int32, {0, 715827883}, {})),
            "rayeval: argument 6 (selection) must have at most 715827882 columns; got int32 of size 0x715827883.");
    // 2^31 rows without columns keep within the limits, dimensions below 2^32 and no elements, so
    // the column test is the one that answers.
    b.fails("ManyRowsNoColumns", withArg(base, 0, num(Cls::Uint8, {2147483648u, 0}, {})),
            "Paths matrix has to have at least 2 columns.");
    // One step further, 2^32 rows, and the size limit answers before the column test does.
    b.fails("PathRowsBeyond32Bits", withArg(base, 0, num(Cls::Uint8, {4294967296ull, 0}, {})),
            pathPrefix + " must have dimensions below 2^32 and at most 2147483647 elements; got uint8 of size "
                         "4294967296x0.");
    // Applies to the case added last, so it must directly follow its fails call. A dimension of
    // 2^32 cannot be held in a 32-bit size.
    b.cases.back().needs64BitSizes = true;
    b.fails("SelectionColumnsBeyond32Bits", withArg(base, 5, num(Cls::Int32, {0, 4294967296ull}, {})),
            "rayeval: argument 6 (selection) must have at most 715827882 columns; got int32 of size 0x4294967296.");
    b.cases.back().needs64BitSizes = true;
    b.fails("SceneColumnsBeyond32Bits",
            withArg(base, 1, scene(scalar(0), emptyDouble(), dbl({0, 4294967296ull}, {}))),
            scenePrefix + " field \"coefficients\" must have at most 715827882 elements; got 0 rows and 4294967296 "
                          "columns.");
    b.cases.back().needs64BitSizes = true;

    b.group = "PathChecks";
    // One row and four columns promise four elements, but the zero third dimension leaves none.
    // Rows and columns alone do not prove that there is data.
    b.fails("FourDimensionalWithoutElements", standardArgs(num(Cls::Uint8, {1, 4, 0, 2}, {})),
            pathPrefix + " must hold rows*columns = 4 elements; got 0.");
}

// Inputs that are read wrongly if they are read at all: a user's mistake,
// refused with a message that says what came; and beside them the layouts
// that must stay accepted.
void layoutCases(Builder &b)
{
    b.group = "Layouts";
    const std::string selPrefix = "rayeval: argument 6 (selection)";
    // Five entries as a column: S counts columns, so only entry 1 would run.
    b.fails("SelectionAsColumn",
            args(path12(), scene(), starts(5), ends(5), cls(0), num(Cls::Int32, {5, 1}, {1, 1, 1, 1, 1})),
            selPrefix + " must be a 1 x S row of scene column numbers; got int32 of size 5x1.");
    b.fails("SelectionTwoByTwo",
            args(path12(), scene(), starts(2), ends(2), cls(0), num(Cls::Int32, {2, 2}, {1, 1, 1, 1})),
            selPrefix + " must be a 1 x S row of scene column numbers; got int32 of size 2x2.");
    // The 5 is also no valid scene column, yet the layout is what gets reported: the shape is
    // judged before that entry.
    b.fails("SelectionColumnOfTwo",
            args(path12(), scene(), starts(), ends(), cls(0), num(Cls::Int32, {2, 1}, {1, 5})),
            selPrefix + " must be a 1 x S row of scene column numbers; got int32 of size 2x1.");
    // A point per row: the values would be read across the points.
    const auto pointRows = [](uint64_t s, double y) {
        // For s = 2 and y = 2 the values are 0, 0, 2, 2, 0, 0. Read three at a time they would be
        // the points (0,0,2) and (2,0,0) and not twice (0,2,0).
        Values v(3 * s, 0.0);
        for (uint64_t k = 0; k < s; ++k)
            v[s + k] = y; // column 2 of an S x 3 array
        return dbl({s, 3}, v);
    };
    // 5 x 3 has the same 15 values as the right 3 x 5, so a test of the number of elements cannot
    // catch it. The message gives the remedy for this shape.
    b.fails("StartsPointPerRow", args(path12(), scene(), pointRows(5, 0), ends(5), cls(0), int32s({1, 1, 1, 1, 1})),
            "rayeval: argument 3 (starts) must be 3 x S = 3 x 5, a point per column; got double of size 5x3, a "
            "point per row: pass its transpose.");
    b.fails("EndsPointPerRow", args(path12(), scene(), starts(2), pointRows(2, 2), cls(0), int32s({1, 1})),
            "rayeval: argument 4 (ends) must be 3 x S = 3 x 2, a point per column; got double of size 2x3, a "
            "point per row: pass its transpose.");
    b.fails("StartsExtraColumn", args(path12(), scene(), starts(3), ends(2), cls(0), int32s({1, 1})),
            "rayeval: argument 3 (starts) must be 3 x S = 3 x 2 or a vector of 3*S = 6 values; got double of "
            "size 3x3.");
    b.fails("StartsLongVector", args(path12(), scene(), dbl({1, 9}, Values(9, 0.0)), ends(2), cls(0), int32s({1, 1})),
            "rayeval: argument 3 (starts) must be 3 x S = 3 x 2 or a vector of 3*S = 6 values; got double of "
            "size 1x9.");
    b.fails("StartsSixByOne", args(path12(), scene(), dbl({6, 1}, Values(6, 0.0)), ends(), cls(0), sel1()),
            "rayeval: argument 3 (starts) must be 3 x S = 3 x 1 or a vector of 3*S = 3 values; got double of "
            "size 6x1.");
    // The six values are not a vector, since two dimensions are above 1, and the first dimension
    // is not 3.
    b.fails("EndsTwoPages", args(path12(), scene(), starts(), dbl({1, 3, 2}, {0, 2, 0, 0, 2, 0}), cls(0), sel1()),
            "rayeval: argument 4 (ends) must be 3 x S = 3 x 1 or a vector of 3*S = 3 values; got double of "
            "size 1x3x2.");

    // Accepted: 3 x S, vectors of 3*S values, a 1 x 3 point for S = 1,
    // trailing dimensions as columns, 3 x 3 for S = 3, any empty array for
    // S = 0.
    const std::vector<Array> two = results(lengths({1, 2}, {kLen12, kLen12}), coefficients({1, 2}, {0.25, 0.25}));
    // 1 x 3 is a point per row too, but for S = 1 it is also a vector of three values and can be
    // read in one way only.
    b.ok("PointRowForOneEntry", args(path12(), scene(), dbl({1, 3}, {0, 0, 0}), dbl({1, 3}, {0, 2, 0}), cls(0), sel1()),
         result12());
    b.ok("PointsAsRowVector",
         args(path12(), scene(), dbl({1, 6}, Values(6, 0.0)), dbl({1, 6}, {0, 2, 0, 0, 2, 0}), cls(0), int32s({1, 1})),
         two);
    b.ok("PointsAsColumnVector",
         args(path12(), scene(), dbl({6, 1}, Values(6, 0.0)), dbl({6, 1}, {0, 2, 0, 0, 2, 0}), cls(0), int32s({1, 1})),
         two);
    b.ok("PointsWithTrailingDimension",
         args(path12(), scene(), dbl({3, 1, 2}, Values(6, 0.0)), dbl({3, 2, 1}, {0, 2, 0, 0, 2, 0}), cls(0),
              int32s({1, 1})),
         two);
    // For S = 3 the shape cannot tell points in columns from points in rows, so 3 x 3 is accepted
    // and read by columns.
    b.ok("ThreeByThreeForThreeEntries",
         args(path12(), scene(), starts(3), ends(3), cls(0), int32s({1, 1, 1})),
         results(lengths({1, 3}, {kLen12, kLen12, kLen12}), coefficients({1, 3}, {0.25, 0.25, 0.25})));
    b.ok("EmptyPointsForNoEntry", args(path12(), scene(), emptyDouble(), dbl({0, 3}, {}), cls(0), int32s({})),
         results(lengths({1, 0}, {}), coefficients({1, 0}, {})));
    // 0 x 0 counts as S = 0 and gives the same 1 x 0 result as a 1 x 0 selection.
    b.ok("EmptySelectionZeroByZero", args(path12(), scene(), dbl({3, 0}, {}), dbl({3, 0}, {}), cls(0),
                                          num(Cls::Int32, {0, 0}, {})),
         results(lengths({1, 0}, {}), coefficients({1, 0}, {})));
    b.ok("SelectionWithTrailingDimension",
         args(path12(), scene(), starts(2), ends(2), cls(0), num(Cls::Int32, {1, 1, 2}, {1, 1})), two);
}

void intersectsCases(Builder &b)
{
    // Passes each list as a row vector of its own length, so a case can hand over more values than
    // are needed.
    const auto call = [](Values p, Values q, Values x, Values y, Values z) {
        return std::vector<Array>{dbl({1, p.size()}, p), dbl({1, q.size()}, q), dbl({1, x.size()}, x),
                                  dbl({1, y.size()}, y), dbl({1, z.size()}, z)};
    };
    const auto hit = [](bool v) { return std::vector<Array>{num(Cls::Logical, {1, 1}, {v ? 1.0 : 0.0})}; };
    b.group = "Intersects";
    b.ok("Crossing", call({0, 0, 0}, {2, 0, 0}, {1, 3}, {-1, 1}, {-1, 1}), hit(true), 1, "intersects");
    b.ok("ReversedIntervals", call({0, 0, 0}, {2, 0, 0}, {3, 1}, {1, -1}, {1, -1}), hit(true), 1, "intersects");
    b.ok("PassingBeside", call({0, 2, 0}, {2, 2, 0}, {1, 3}, {-1, 1}, {-1, 1}), hit(false), 1, "intersects");
    b.ok("EndsOnFace", call({0, 0, 0}, {1, 0, 0}, {1, 3}, {-1, 1}, {-1, 1}), hit(true), 1, "intersects");
    b.ok("StartsOnFaceLeaving", call({1, 0, 0}, {0, 0, 0}, {1, 3}, {-1, 1}, {-1, 1}), hit(true), 1, "intersects");
    // The segment lies within a z plane of the box. The lower plane counts as part of the box and
    // the upper one, in the next case, does not; both answers must stay as they are.
    b.ok("InLowerZPlane", call({-1, 0.5, 0}, {2, 0.5, 0}, {0, 1}, {0, 1}, {0, 1}), hit(true), 1, "intersects");
    b.ok("InUpperZPlane", call({-1, 0.5, 1}, {2, 0.5, 1}, {0, 1}, {0, 1}, {0, 1}), hit(false), 1, "intersects");
    // Start and end coincide, so the direction is 0 on all axes. The answer must come from the
    // position alone, without a division by the direction.
    b.ok("ZeroLengthInside", call({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0, 1}, {0, 1}, {0, 1}), hit(true), 1,
         "intersects");
    b.ok("ZeroThicknessBox", call({0, 0, 0}, {2, 0, 0}, {1, 1}, {-1, 1}, {-1, 1}), hit(true), 1, "intersects");
    // The expected answer for NaN is a hit. Every ordered comparison with NaN is false, so turning
    // a test such as a < b into its opposite can change this answer while all other cases still
    // pass.
    b.ok("NaNEverywhere", call({NAN, NAN, NAN}, {0, 0, 0}, {5, 6}, {5, 6}, {5, 6}), hit(true), 1, "intersects");
    b.ok("ColumnPoints",
         {column({0, 0, 0}), column({2, 0, 0}), column({1, 3}), column({-1, 1}), column({-1, 1})}, hit(true), 1,
         "intersects");
    // Only the first three values of a point and the first two of an interval count. Without the
    // rest this is PassingBeside, with the same answer.
    b.ok("LongerArrays", call({0, 2, 0, 0, 0}, {2, 2, 0, 9}, {1, 3, 7}, {-1, 1, 8}, {-1, 1, 9}), hit(false), 1,
         "intersects");
    {
        // A sixth argument is ignored, whereas fewer than five are refused, see FourArguments.
        std::vector<Array> a = call({0, 0, 0}, {2, 0, 0}, {1, 3}, {-1, 1}, {-1, 1});
        a.push_back(num(Cls::Char, {1, 1}, {'x'}));
        b.ok("SixArguments", a, hit(true), 1, "intersects");
    }
    // Ends more than the double range apart: q - p overflows on x.
    b.ok("EndsBeyondTheDoubleRangeApart", call({-1.5e308, -0.5e308, 0}, {1.5e308, 0.5e308, 0}, {-1, 1}, {-1, 1},
                                                {-1, 1}),
         hit(true), 1, "intersects");
    // Where x lies in 1e307..2e307 the segment's y is two thirds of x, far above the box's 1..2.
    // An overflow handled by simply answering yes would fail here.
    b.ok("EndsBeyondTheDoubleRangeApartMissing",
         call({-1.5e308, -1e308, 0}, {1.5e308, 1e308, 0}, {1e307, 2e307}, {1, 2}, {-1, 1}), hit(false), 1,
         "intersects");
    // Ends 1.8e308 apart on z: a box wholly beyond the end, and one
    // touching it.
    b.ok("EndsFarApartBoxWhollyBeyondTheEnd",
         call({0, 0, 1e308}, {0, 0, -0.8e308}, {-1, 1}, {-1, 1}, {-1e308, -0.9e308}), hit(false), 1,
         "intersects");
    // As in SegmentFarApartBoxTouchingItsEnd, but asked of intersects directly: the box's upper z
    // equals the segment's end, and touching counts as a hit.
    b.ok("EndsFarApartBoxTouchingTheEnd",
         call({0, 0, 1e308}, {0, 0, -0.8e308}, {-1, 1}, {-1, 1}, {-1e308, -0.8e308}), hit(true), 1,
         "intersects");
    // Ends exactly the largest double apart on x (2^1024 - 2^971), with a
    // box whose difference from p overflows, and one about the origin.
    b.ok("EndsTheLargestDoubleApartBoxBeyond",
         call({-0x1p1023, 0, 0}, {0x1p1023 - 0x1p971, 0, 0}, {1.5e308, 1.7e308}, {-1, 1}, {-1, 1}),
         hit(false), 1, "intersects");
    b.ok("EndsTheLargestDoubleApartThroughABox",
         call({-0x1p1023, 0, 0}, {0x1p1023 - 0x1p971, 0, 0}, {-1, 1}, {-1, 1}, {-1, 1}), hit(true),
         1, "intersects");
    b.ok("NoResultRequested", call({0, 0, 0}, {2, 0, 0}, {1, 3}, {-1, 1}, {-1, 1}), hit(true), 0, "intersects");
    // Two results are requested and one is expected; the number requested is not refused here.
    b.ok("TwoResultsRequested", call({0, 0, 0}, {2, 0, 0}, {1, 3}, {-1, 1}, {-1, 1}), hit(true), 2, "intersects");

    b.group = "IntersectsChecks";
    std::vector<Array> good = call({0, 0, 0}, {2, 0, 0}, {1, 3}, {-1, 1}, {-1, 1});
    b.fails("FourArguments", {good[0], good[1], good[2], good[3]},
            "intersects: expected 5 arguments (p, q, xInterval, yInterval, zInterval); got 4.", 1, "intersects");
    b.fails("NoArguments", {}, "intersects: expected 5 arguments (p, q, xInterval, yInterval, zInterval); got 0.", 1,
            "intersects");
    b.fails("ShortPoint", withArg(good, 0, dbl({1, 2}, {0, 0})),
            "intersects: argument 1 (p) must be a real double array of at least 3 values; got double of size 1x2.", 1,
            "intersects");
    b.fails("ComplexEnd", withArg(good, 1, cplx({1, 3}, {2, 0, 0}, {0, 1, 0})),
            "intersects: argument 2 (q) must be a real double array of at least 3 values; got complex double of size "
            "1x3.",
            1, "intersects");
    b.fails("EmptyInterval", withArg(good, 2, emptyDouble()),
            "intersects: argument 3 (xInterval) must be a real double array of at least 2 values; got double of size "
            "0x0.",
            1, "intersects");
    b.fails("ShortInterval", withArg(good, 3, dbl({1, 1}, {1})),
            "intersects: argument 4 (yInterval) must be a real double array of at least 2 values; got double of size "
            "1x1.",
            1, "intersects");
    b.fails("Uint8Interval", withArg(good, 4, num(Cls::Uint8, {1, 2}, {0, 1})),
            "intersects: argument 5 (zInterval) must be a real double array of at least 2 values; got uint8 of size "
            "1x2.",
            1, "intersects");
}

// specular_search: paths found and their layout, then every refusal.
void specularCases(Builder &b)
{
    // Order and maximum length come as plain numbers and are wrapped here. The ground stays an
    // Array because it may be empty, which means no ground.
    const auto call = [](Array boxes, Array s, Array e, double order, Array ground, double maxLength) {
        return std::vector<Array>{boxes, s, e, scalar(order), ground, scalar(maxLength)};
    };
    const auto point = [](double x, double y, double z) { return dbl({3, 1}, {x, y, z}); };
    const auto boxRows = [](std::vector<Values> rows) { return table(Cls::Double, rows); };
    const auto faces = [](Dims dims, Values v) { return num(Cls::Int32, dims, v); };
    const Array wall = boxRows({{10, 12, -50, 50, 0, 20}});
    // The mirror point of (0, 0, 1.5) in x = 10 towards (4, 8, 1.5) is
    // (10, 5, 1.5); the touch step moves it off the wall by one unit, the
    // ulp of 10 (the largest x of the point and its neighbours).
    const double offWall = 10.0 - ldexp(1.0, -49);
    b.group = "SpecularSearch";
    // Mirrored in x = 10 the start becomes (20, 0, 1.5). The line from there to (4, 8, 1.5)
    // reaches x = 10 after 10/16 of its way, at y = 5. Face 1 is the low x side of box 1.
    b.ok("OneWallMirrorPoint", call(wall, point(0, 0, 1.5), point(4, 8, 1.5), 1, emptyDouble(), INFINITY),
         {faces({1, 1}, {1}), int32s({1}), dbl({3, 1, 1}, {offWall, 5, 1.5})}, 3, "specular_search");
    // Ground two-ray: the image (0, 0, -30) towards (30, 0, 10) meets z = 0
    // at x = 22.5; ground points are not moved.  Order 2 pads with 0 / NaN.
    b.ok("GroundTwoRayPadded", call(emptyDouble(), point(0, 0, 30), point(30, 0, 10), 2, scalar(0), INFINITY),
         {faces({2, 1}, {-1, 0}), int32s({1}), dbl({3, 2, 1}, {22.5, 0, 0, NAN, NAN, NAN})}, 3,
         "specular_search");
    // Two entries: the first has no path (its end is behind the wall), the
    // second the wall's; entries are one-based.
    b.ok("EntriesNumbered",
         call(wall, dbl({3, 2}, {0, 0, 1.5, 0, 0, 1.5}), dbl({3, 2}, {20, 0, 1.5, 4, 8, 1.5}), 1, emptyDouble(),
              INFINITY),
         {faces({1, 1}, {1}), int32s({2}), dbl({3, 1, 1}, {offWall, 5, 1.5})}, 3, "specular_search");
    // Street canyon, walls x = -10 (face 2) and x = 10 (face 7): order 1
    // before order 2, each by faces.  The points are exact in the middle
    // axis (1/3 of 30 rounds to 10 here).
    {
        // Both points are moved into the street, off their walls: from -10 upwards and from 10
        // downwards.
        const double m10 = -10.0 + ldexp(1.0, -49), p10 = 10.0 - ldexp(1.0, -49);
        // Each box has six face numbers, so box 1's high x side is 2 and box 2's low x side is 6 +
        // 1 = 7. The four paths are (2), (7), (2, 7) and (7, 2). One reflection falls halfway at y
        // = 20; two split the 40 after 10 and 30.
        b.ok("StreetCanyonOrder",
             call(boxRows({{-20, -10, -100, 100, 0, 30}, {10, 20, -100, 100, 0, 30}}), point(0, 0, 2),
                  point(0, 40, 2), 2, emptyDouble(), INFINITY),
             {faces({2, 4}, {2, 0, 7, 0, 2, 7, 7, 2}), int32s({1, 1, 1, 1}),
              dbl({3, 2, 4}, {m10, 20, 2, NAN, NAN, NAN, p10, 20, 2, NAN, NAN, NAN,
                              m10, 10, 2, p10, 30, 2, p10, 10, 2, m10, 30, 2})},
             3, "specular_search");
    }
    // The path is as long as the line from the image (20, 0) to (4, 8): the root of 256 + 64,
    // about 17.89. That is just above 17.8, so the path is dropped and the results are empty.
    b.ok("MaxLengthLeavesOut", call(wall, point(0, 0, 1.5), point(4, 8, 1.5), 1, emptyDouble(), 17.8),
         {faces({1, 0}, {}), int32s({}), dbl({3, 1, 0}, {})}, 3, "specular_search");
    // The empty results keep the requested order 3 in their sizes: 3 x 0 faces and 3 x 3 x 0
    // points.
    b.ok("NothingFound", call(emptyDouble(), dbl({3, 0}, {}), dbl({3, 0}, {}), 3, emptyDouble(), 5),
         {faces({3, 0}, {}), int32s({}), dbl({3, 3, 0}, {})}, 3, "specular_search");
    b.ok("FacesOnly", call(wall, point(0, 0, 1.5), point(4, 8, 1.5), 1, emptyDouble(), INFINITY),
         {faces({1, 1}, {1})}, 1, "specular_search");
    b.ok("NoResultRequested", call(wall, point(0, 0, 1.5), point(4, 8, 1.5), 1, emptyDouble(), INFINITY),
         {faces({1, 1}, {1})}, 0, "specular_search");
    // Coordinates at the bound (1e150) are taken.  The ground point of
    // (0, -1e150, 1) and (0, 1e150, 1) is their midpoint (0, 0, 0) exactly:
    // the image's z is -1, t = 1/2, and 1e150 + 1e150 doubles exactly.
    b.ok("GroundPointAtCoordinateBound",
         call(emptyDouble(), point(0, -1e150, 1), point(0, 1e150, 1), 1, scalar(0), INFINITY),
         {faces({1, 1}, {-1}), int32s({1}), dbl({3, 1, 1}, {0, 0, 0})}, 3, "specular_search");
    // The one-wall case scaled by 2^492 (its largest bound 50 * 2^492 is
    // 6.2e149): a power of two changes no rounding, so the point is the
    // scaled one, moved by the scaled unit.
    {
        const double k = ldexp(1.0, 492);
        b.ok("OneWallNearCoordinateBound",
             call(boxRows({{10 * k, 12 * k, -50 * k, 50 * k, 0, 20 * k}}), point(0, 0, 1.5 * k),
                  point(4 * k, 8 * k, 1.5 * k), 1, emptyDouble(), INFINITY),
             {faces({1, 1}, {1}), int32s({1}), dbl({3, 1, 1}, {offWall * k, 5 * k, 1.5 * k})}, 3,
             "specular_search");
    }

    const std::string p = "specular_search: ";
    // The valid call that the refusals alter one argument at a time. Its order is 2, which is why
    // BoxesZeroBySix expects 2 x 0 and 3 x 2 x 0.
    const std::vector<Array> good = call(wall, point(0, 0, 1.5), point(4, 8, 1.5), 2, emptyDouble(), INFINITY);
    b.group = "SpecularSearchErrors";
    b.fails("FiveArguments", std::vector<Array>(good.begin(), good.begin() + 5),
            p + "expected 6 arguments (boxes, starts, ends, order, ground, maxlength); got 5.", 3, "specular_search");
    b.fails("FourResults", good, p + "gives at most 3 results (faces, entry, points); got 4 requested.", 4,
            "specular_search");
    b.fails("BoxesFiveColumns", withArg(good, 0, dbl({1, 5}, {0, 1, 0, 1, 0})),
            p + "argument 1 (boxes) must be a real double N x 6 array [xmin xmax ymin ymax zmin zmax], or [] for "
                "none; got double of size 1x5.", 3, "specular_search");
    // An empty array is not enough: it has to be [] or have six columns, as in the next case.
    b.fails("BoxesZeroByThree", withArg(good, 0, dbl({0, 3}, {})),
            p + "argument 1 (boxes) must be a real double N x 6 array [xmin xmax ymin ymax zmin zmax], or [] for "
                "none; got double of size 0x3.", 3, "specular_search");
    b.ok("BoxesZeroBySix", withArg(good, 0, dbl({0, 6}, {})),
         {num(Cls::Int32, {2, 0}, {}), int32s({}), dbl({3, 2, 0}, {})}, 3, "specular_search");
    b.fails("BoxesSingle", withArg(good, 0, num(Cls::Single, {1, 6}, {0, 1, 0, 1, 0, 1})),
            p + "argument 1 (boxes) must be a real double N x 6 array [xmin xmax ymin ymax zmin zmax], or [] for "
                "none; got single of size 1x6.", 3, "specular_search");
    // In row 2 the y bounds are 3 and 2, the wrong way round. intersects accepts reversed
    // intervals, but a box here must be ordered.
    b.fails("BoxesUnordered", withArg(good, 0, boxRows({{10, 12, -50, 50, 0, 20}, {0, 1, 3, 2, 0, 1}})),
            p + "argument 1 (boxes) row 2 must be finite with min <= max on each axis; got [0 1 3 2 0 1].", 3,
            "specular_search");
    b.fails("BoxesInfinite", withArg(good, 0, boxRows({{0, 1, 0, 1, 0, INFINITY}})),
            p + "argument 1 (boxes) row 1 must be finite with min <= max on each axis; got [0 1 0 1 0 Inf].", 3,
            "specular_search");
    // A single point as a row is refused here, although rayeval takes a 1 x 3 point for one entry.
    b.fails("StartsByRow", withArg(good, 1, dbl({1, 3}, {0, 0, 1.5})),
            p + "argument 2 (starts) must be a real double 3 x S array, a point per column; got double of size 1x3.",
            3, "specular_search");
    b.fails("StartNaN", withArg(good, 1, point(0, NAN, 1.5)),
            p + "argument 2 (starts) column 1 must be finite; got (0, NaN, 1.5).", 3, "specular_search");
    // The starts set the number of entries and the ends have to match it.
    b.fails("EndsOtherCount", withArg(good, 2, dbl({3, 2}, {4, 8, 1.5, 4, 8, 1.5})),
            p + "argument 3 (ends) must be a real double 3 x S = 3 x 1 array, as the starts; got double of size 3x2.",
            3, "specular_search");
    b.fails("EndInfinite", withArg(good, 2, point(4, -INFINITY, 1.5)),
            p + "argument 3 (ends) column 1 must be finite; got (4, -Inf, 1.5).", 3, "specular_search");
    b.fails("OrderFour", withArg(good, 3, scalar(4)), p + "argument 4 (order) must be 1, 2 or 3; got 4.", 3,
            "specular_search");
    b.fails("OrderHalf", withArg(good, 3, scalar(1.5)), p + "argument 4 (order) must be 1, 2 or 3; got 1.5.", 3,
            "specular_search");
    b.fails("OrderInt32", withArg(good, 3, scalarOf(Cls::Int32, 2)),
            p + "argument 4 (order) must be a real double scalar 1, 2 or 3; got int32 of size 1x1.", 3,
            "specular_search");
    b.fails("GroundTwoValues", withArg(good, 4, dbl({1, 2}, {0, 1})),
            p + "argument 5 (ground) must be [] for no ground or a real double scalar z0; got double of size 1x2.", 3,
            "specular_search");
    b.fails("GroundNaN", withArg(good, 4, scalar(NAN)), p + "argument 5 (ground) must be finite; got NaN.", 3,
            "specular_search");
    b.fails("MaxLengthNaN", withArg(good, 5, scalar(NAN)),
            p + "argument 6 (maxlength) must be > 0 (Inf allowed); got NaN.", 3, "specular_search");
    b.fails("MaxLengthZero", withArg(good, 5, scalar(0)),
            p + "argument 6 (maxlength) must be > 0 (Inf allowed); got 0.", 3, "specular_search");
    b.fails("MaxLengthEmpty", withArg(good, 5, emptyDouble()),
            p + "argument 6 (maxlength) must be a real double scalar; got double of size 0x0.", 3, "specular_search");
    // x = 10 is exactly the face of the wall. A point on a box is refused like one inside it.
    b.fails("StartOnBox", withArg(good, 1, point(10, 0, 1.5)),
            p + "entry 1: the start (10, 0, 1.5) lies inside or on box 1 (no channel exists).", 3, "specular_search");
    // The first entry is valid, so the message must name entry 2, and box 2 because (-2, 8, 2.5)
    // lies within -5..-1, 0..9 and 0..3.
    b.fails("EndInsideSecondBox",
            call(boxRows({{10, 12, -50, 50, 0, 20}, {-5, -1, 0, 9, 0, 3}}), dbl({3, 2}, {0, 0, 1.5, 0, 0, 1.5}),
                 dbl({3, 2}, {4, 8, 1.5, -2, 8, 2.5}), 1, emptyDouble(), INFINITY),
            p + "entry 2: the end (-2, 8, 2.5) lies inside or on box 2 (no channel exists).", 3, "specular_search");
    // Start and end are both at z = 1.5, below the ground at 2; the start is the one reported.
    b.fails("EndBelowGround", withArg(good, 4, scalar(2)),
            p + "entry 1: the start (0, 0, 1.5) lies below the ground z0 = 2 (no channel exists).", 3,
            "specular_search");
    // A start or end on the ground (z = z0 exactly, -0 as well) would lose
    // its path off the ground; it is refused by entry.
    const std::string onGround = " (its path off the ground is not defined; raise it above z0).";
    b.fails("StartOnGround", withArg(good, 4, scalar(1.5)),
            p + "entry 1: the start (0, 0, 1.5) lies on the ground z0 = 1.5" + onGround, 3, "specular_search");
    b.fails("EndOnGround",
            call(wall, dbl({3, 2}, {0, 0, 3, 0, 0, 3}), dbl({3, 2}, {4, 8, 3, 4, 8, 1.5}), 1, scalar(1.5), INFINITY),
            p + "entry 2: the end (4, 8, 1.5) lies on the ground z0 = 1.5" + onGround, 3, "specular_search");
    // -0.0 equals 0 in a comparison, so the point counts as on the ground, and the message prints
    // it as 0.
    b.fails("EndOnGroundNegativeZero", call(emptyDouble(), point(0, 0, 30), point(30, 0, -0.0), 1, scalar(0), 5),
            p + "entry 1: the end (30, 0, 0) lies on the ground z0 = 0" + onGround, 3, "specular_search");
    // Coordinates beyond 1e150 are refused, with the bound: the first two
    // are the overflowing ground point and mirror image that were taken.
    const std::string beyond = " at most 1e+150 in magnitude (beyond it the length of a path could overflow); got ";
    b.fails("StartsBeyondCoordinateBound",
            call(emptyDouble(), point(0, -1e308, 1), point(0, 1e308, 1), 1, scalar(0), INFINITY),
            p + "argument 2 (starts) column 1 must have coordinates" + beyond + "(0, -1e+308, 1).", 3,
            "specular_search");
    // The start and end lie beyond the bound as well. The boxes are argument 1 and are the ones
    // reported.
    b.fails("BoxesBeyondCoordinateBound",
            call(boxRows({{7e307, 1.1 * 7e307, -7e307, 7e307, -7e307, 7e307}}), point(-0.9 * 7e307, 0, 0),
                 point(-0.9 * 7e307, 0.5 * 7e307, 0), 1, emptyDouble(), INFINITY),
            p + "argument 1 (boxes) row 1 must have bounds" + beyond + "[7e+307 7.7e+307 -7e+307 7e+307 -7e+307 7e+307].",
            3, "specular_search");
    b.fails("BoxesBeyondCoordinateBoundSecondRow",
            withArg(good, 0, boxRows({{10, 12, -50, 50, 0, 20}, {-2e150, -1, 0, 1, 0, 1}})),
            p + "argument 1 (boxes) row 2 must have bounds" + beyond + "[-2e+150 -1 0 1 0 1].", 3, "specular_search");
    // The starts are widened to two columns first; otherwise the differing number of ends would be
    // refused before their coordinates.
    b.fails("EndsBeyondCoordinateBound",
            withArg(withArg(good, 1, dbl({3, 2}, {0, 0, 1.5, 0, 0, 1.5})), 2, dbl({3, 2}, {4, 8, 1.5, 4, 8, 3e150})),
            p + "argument 3 (ends) column 2 must have coordinates" + beyond + "(4, 8, 3e+150).", 3,
            "specular_search");
    // The bound is on the magnitude, so a ground far below is refused like one far above.
    b.fails("GroundBeyondCoordinateBound", withArg(good, 4, scalar(-1e151)),
            p + "argument 5 (ground) must be" + beyond + "-1e+151.", 3, "specular_search");
}

} // namespace

// Builds the list afresh on each call, so callers cannot affect one another's cases. The order of
// the calls is the order of the list, and a new function of cases contributes nothing until it is
// called here.
std::vector<Case> allCases()
{
    Builder b;
    walkCases(b);
    entryCases(b);
    fixedTextCases(b);
    safeHandlingCases(b);
    layoutCases(b);
    intersectsCases(b);
    specularCases(b);
    return b.cases;
}

} // namespace e2e
