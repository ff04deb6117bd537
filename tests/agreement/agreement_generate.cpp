// Writes the agreement cases: seeded random valid rayeval calls (2-D and
// 3-D tables, both widths, real and complex scenes, boxes touching faces
// and edges), the same calls broken in the ways the gateway rejects (each
// of its messages, fixed and its own), and intersects calls on segments
// that touch boxes exactly, with and without bad arguments.
//
//   agreement_generate CASES [rayeval-count [intersects-count]]
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "case_file.h"
#include "scene_generator.h"

using casefile::Array;
using casefile::numeric;
using casefile::structOf;
using scenegen::Random;
using scenegen::Scene;

namespace {

Array scalar(mxClassID cls, double v)
{
    return numeric(cls, {1, 1}, {v});
}

Array *field(Array &s, const char *name)
{
    for (size_t i = 0; i < s.names.size(); ++i)
        if (s.names[i] == name)
            return &s.fields[i];
    return nullptr;
}

casefile::Case sceneCase(const Scene &s)
{
    casefile::Case c;
    c.module = 0;
    c.nlhs = 2;
    std::vector<uint32_t> tdims = {s.rows, s.columns};
    if (s.pages)
        tdims.push_back(s.pages);
    std::vector<double> table(s.table.begin(), s.table.end());
    c.args.push_back(numeric(s.eightBit ? mxUINT8_CLASS : mxUINT16_CLASS, tdims, table));
    Array coef = numeric(mxDOUBLE_CLASS, {s.O, s.V}, s.coefRe, s.coefIm);
    coef.complexData = s.complexCoefficients;
    c.args.push_back(structOf({{"O", scalar(mxDOUBLE_CLASS, s.O)},
                               {"positions", numeric(mxDOUBLE_CLASS, {3, s.V, s.O}, s.positions)},
                               {"coefficients", coef}}));
    const uint32_t S = s.selectionCount();
    c.args.push_back(numeric(mxDOUBLE_CLASS, {3, S}, s.starts));
    c.args.push_back(numeric(mxDOUBLE_CLASS, {3, S}, s.ends));
    c.args.push_back(scalar(mxUINT8_CLASS, s.requestedClass));
    c.args.push_back(numeric(mxINT32_CLASS, {1, S}, std::vector<double>(s.selection.begin(), s.selection.end())));
    if (s.withObstacles)
        c.args.push_back(structOf({{"O", scalar(mxDOUBLE_CLASS, s.boxes)},
                                   {"x", numeric(mxDOUBLE_CLASS, {3, s.boxes}, s.bx)},
                                   {"y", numeric(mxDOUBLE_CLASS, {3, s.boxes}, s.by)},
                                   {"z", numeric(mxDOUBLE_CLASS, {3, s.boxes}, s.bz)}}));
    return c;
}

// Variations the gateway accepts, and breakages it must reject with the
// same text in every build.
void vary(casefile::Case &c, const Scene &s, Random &rnd)
{
    const uint32_t kind = rnd.below(24);
    Array &paths = c.args[0];
    Array &scene = c.args[1];
    switch (kind) {
    case 0: c.nlhs = 3; break;                           // "Wrong number of arguments\n"
    case 1: c.args.resize(5); break;                     // the same
    case 2: paths.cls = rnd.chance(50) ? mxDOUBLE_CLASS : mxINT16_CLASS; break;
    case 3: // one column: "Paths matrix has to have at least 2 columns."
        paths.dims = {s.rows, 1};
        paths.re.resize(s.rows);
        break;
    case 4: // a scene column or page that is not there
        if (!c.args[5].re.empty())
            c.args[5].re[rnd.below(static_cast<uint32_t>(c.args[5].re.size()))] = rnd.chance(50) ? 0 : s.V + 1 + s.pages;
        break;
    case 5: { // a count that names none
        static const double bad[] = {-1.0, NAN, INFINITY, 4294967296.0, -0.5e10, 1e300};
        field(scene, "O")->re[0] = bad[rnd.below(6)];
        break;
    }
    case 6: field(scene, "O")->re[0] = s.O + 1; break; // rows of "coefficients" differ
    case 7: field(scene, "O")->re[0] = s.O + 0.75; break; // truncated: accepted
    case 8: // short start points
        if (s.selectionCount() > 0) {
            c.args[2].dims = {3 * s.selectionCount() - 1, 1};
            c.args[2].re.pop_back();
        }
        break;
    case 9: c.args[4] = scalar(mxDOUBLE_CLASS, s.requestedClass); break; // by value: accepted
    case 10: c.args[4] = scalar(mxDOUBLE_CLASS, rnd.chance(50) ? 2.5 : 300.0); break;
    case 11: c.args[4] = numeric(mxUINT8_CLASS, {0, 0}, {}); break;
    case 12: scene.present[1] = false; break; // no "positions"
    case 13: c.args[5].cls = mxDOUBLE_CLASS; break;
    case 14: // a point number beyond O, somewhere the walk may or may not read
        if (!paths.re.empty())
            paths.re[rnd.below(static_cast<uint32_t>(paths.re.size()))] = s.O + 1;
        break;
    case 15: // a four-dimensional table: its first two dimensions
        if (s.pages == 0)
            paths.dims = {s.rows, s.columns, 1, 1};
        break;
    case 16: { // selection as an S x 1 column: refused when S > 1
        Array &sel = c.args[5];
        if (sel.dims.size() == 2)
            sel.dims = {sel.dims[1], 1};
        break;
    }
    case 17: c.args.push_back(scalar(mxDOUBLE_CLASS, 7)); break; // 8 arguments: the seventh unread
    case 18:
        if (c.args.size() == 7) { // more boxes than the axes hold
            Array *o = field(c.args[6], "O");
            o->re[0] = s.boxes + 2;
        }
        break;
    case 19: c.nlhs = static_cast<int32_t>(rnd.below(2)); break; // 0 or 1 results
    case 20: // complex start points (Octave keeps no empty array complex)
        if (s.selectionCount() > 0) {
            c.args[2].complexData = true;
            c.args[2].im = c.args[2].re;
        }
        break;
    default: break; // as generated
    }
}

// intersects: a segment, and a box that it touches or crosses or misses,
// with the coordinates now and then NaN, the points as rows or columns.
casefile::Case intersectsCase(Random &rnd)
{
    casefile::Case c;
    c.module = 1;
    c.nlhs = static_cast<int32_t>(rnd.below(2));
    double p[3], q[3], x[3], y[3], z[3];
    scenegen::randomPoint(rnd, p);
    scenegen::randomPoint(rnd, q);
    if (rnd.chance(10))
        for (int a = 0; a < 3; ++a)
            q[a] = p[a];
    if (rnd.chance(20))
        q[rnd.below(3)] = p[rnd.below(3)];
    if (rnd.chance(50))
        scenegen::touchingBox(rnd, p, q, x, y, z);
    else
        scenegen::randomBox(rnd, x, y, z);
    if (rnd.chance(4))
        (rnd.chance(50) ? p : q)[rnd.below(3)] = NAN;
    const bool row = rnd.chance(50);
    c.args.push_back(numeric(mxDOUBLE_CLASS, row ? std::vector<uint32_t>{1, 3} : std::vector<uint32_t>{3, 1}, {p[0], p[1], p[2]}));
    c.args.push_back(numeric(mxDOUBLE_CLASS, {3, 1}, {q[0], q[1], q[2]}));
    c.args.push_back(numeric(mxDOUBLE_CLASS, {1, 2}, {x[0], x[1]}));
    c.args.push_back(numeric(mxDOUBLE_CLASS, {2, 1}, {y[0], y[1]}));
    c.args.push_back(numeric(mxDOUBLE_CLASS, {1, 3}, {z[0], z[1], z[2]}));
    const uint32_t bad = rnd.below(40);
    if (bad == 0)
        c.args.resize(rnd.below(5));
    else if (bad == 1)
        c.args[rnd.below(5)].cls = mxSINGLE_CLASS;
    else if (bad == 2) {
        Array &a = c.args[rnd.below(5)];
        a.complexData = true;
        a.im = a.re;
    } else if (bad == 3) {
        Array &a = c.args[2 + rnd.below(3)];
        a.dims = {1, 1};
        a.re.resize(1);
    } else if (bad == 4)
        c.args.push_back(scalar(mxDOUBLE_CLASS, 1));
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s CASES [rayeval-count [intersects-count]]\n", argv[0]);
        return 2;
    }
    const uint32_t rayevalCount = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 3000;
    const uint32_t intersectsCount = argc > 3 ? static_cast<uint32_t>(atoi(argv[3])) : 1000;
    std::vector<casefile::Case> cases;
    for (uint32_t i = 0; i < rayevalCount; ++i) {
        const Scene s = scenegen::randomScene(0xA6EE000000ull + i);
        casefile::Case c = sceneCase(s);
        Random rnd(0xB0B0000000ull + i);
        if (i % 3 == 0)
            vary(c, s, rnd);
        cases.push_back(c);
    }
    Random rnd(0x1575EC75ull);
    for (uint32_t i = 0; i < intersectsCount; ++i)
        cases.push_back(intersectsCase(rnd));

    if (!casefile::writeCases(argv[1], cases)) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    printf("%u rayeval cases, %u intersects cases written to %s\n", rayevalCount, intersectsCount, argv[1]);
    return 0;
}
