// Writes the benchmark scenes of bench_scenes.h as one cases file (the
// format of tests/agreement/case_file.h), so that Octave and the loader
// runners of every build evaluate the very same bytes, and an index of the
// scenes beside it:
//
//   bench_cases CASES INDEX
//   bench_cases --drive ENTRIES CASES
//
// INDEX has one tab-separated line per case, in the order of the cases:
// group, name, cells, boxes, table rows, selection entries.  Groups:
// "scene" (the scenes with a target), "boxes", "rows", "entries" (the
// sweeps).  With --drive it writes the one case of the scale-out benchmark,
// driveScene(ENTRIES), and no index.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench_scenes.h"
#include "case_file.h"

using benchscenes::Scene;
using casefile::Array;
using casefile::numeric;
using casefile::structOf;

namespace {

casefile::Case toCase(const Scene &s)
{
    casefile::Case c;
    c.module = 0;
    c.nlhs = 2;
    std::vector<uint32_t> tableDims = {s.rows, s.columns};
    if (s.pages)
        tableDims.push_back(s.pages);
    c.args.push_back(numeric(mxUINT16_CLASS, tableDims, std::vector<double>(s.table.begin(), s.table.end())));
    c.args.push_back(structOf(
        {{"O", numeric(mxDOUBLE_CLASS, {1, 1}, {static_cast<double>(s.O)})},
         {"positions", numeric(mxDOUBLE_CLASS, {3, s.V, s.O}, s.positions)},
         {"coefficients", numeric(mxDOUBLE_CLASS, {s.O, s.V}, s.coeffRe, s.coeffIm)}}));
    const uint32_t S = s.entries();
    c.args.push_back(numeric(mxDOUBLE_CLASS, {3, S}, s.starts));
    c.args.push_back(numeric(mxDOUBLE_CLASS, {3, S}, s.ends));
    c.args.push_back(numeric(mxUINT8_CLASS, {1, 1}, {static_cast<double>(s.requestedClass)}));
    c.args.push_back(numeric(mxINT32_CLASS, {1, S}, std::vector<double>(s.selection.begin(), s.selection.end())));
    if (s.boxes)
        c.args.push_back(structOf({{"O", numeric(mxDOUBLE_CLASS, {1, 1}, {static_cast<double>(s.boxes)})},
                                   {"x", numeric(mxDOUBLE_CLASS, {3, s.boxes}, s.boxX)},
                                   {"y", numeric(mxDOUBLE_CLASS, {3, s.boxes}, s.boxY)},
                                   {"z", numeric(mxDOUBLE_CLASS, {3, s.boxes}, s.boxZ)}}));
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--drive") {
        char *end = nullptr;
        const unsigned long entries = strtoul(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || entries < 1 || entries > 1000000) {
            fprintf(stderr, "%s: ENTRIES must be a whole number 1..1000000; got '%s'\n", argv[0], argv[2]);
            return 2;
        }
        const Scene s = benchscenes::driveScene(static_cast<uint32_t>(entries));
        if (!casefile::writeCases(argv[3], {toCase(s)})) {
            fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        printf("%s: %u admitted paths x %u entries = %llu cells, %u boxes, in %s\n", s.name.c_str(),
               s.admittedRows(), s.entries(), static_cast<unsigned long long>(s.cells()), s.boxes, argv[3]);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: %s CASES INDEX\n       %s --drive ENTRIES CASES\n", argv[0], argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, Scene>> scenes;
    Scene one = benchscenes::benchmarkScene();
    scenes.emplace_back("scene", one);
    Scene none = one;
    none.dropBoxes();
    none.name = "scene 1, no boxes";
    scenes.emplace_back("scene", none);
    Scene single = none;
    single.addBox(one.boxX[0], one.boxX[1], one.boxY[0], one.boxY[1], one.boxZ[0], one.boxZ[1]);
    single.name = "scene 1, one box";
    scenes.emplace_back("scene", single);
    scenes.front().second.name = "scene 1 (32 boxes)";
    scenes.emplace_back("scene", benchscenes::cityScene(32));
    scenes.emplace_back("scene", benchscenes::cityScene(128));
    for (uint32_t n : benchscenes::boxSweepCounts())
        scenes.emplace_back("boxes", benchscenes::boxSweep(n));
    for (uint32_t r : benchscenes::rowSweepCounts())
        scenes.emplace_back("rows", benchscenes::rowSweep(r));
    for (uint32_t e : benchscenes::entrySweepCounts())
        scenes.emplace_back("entries", benchscenes::entrySweep(e));

    std::vector<casefile::Case> cases;
    FILE *index = fopen(argv[2], "w");
    if (!index) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    for (const auto &g : scenes) {
        const Scene &s = g.second;
        cases.push_back(toCase(s));
        fprintf(index, "%s\t%s\t%llu\t%u\t%u\t%u\n", g.first.c_str(), s.name.c_str(),
                static_cast<unsigned long long>(s.cells()), s.boxes, s.rows, s.entries());
    }
    if (fclose(index) != 0 || !casefile::writeCases(argv[1], cases)) {
        fprintf(stderr, "cannot write the cases\n");
        return 1;
    }
    printf("%zu benchmark cases in %s\n", cases.size(), argv[1]);
    return 0;
}
