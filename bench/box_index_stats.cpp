// What the box index does on the box-count sweep of bench_scenes.h: for
// every sweep scene, the shape of its tree and the work of the segment
// screenings a call makes.  It tells why a call can take less time with
// more boxes; nothing here times the walk itself (see rayeval_bench).
//
//   box_index_stats [--csv]
//
// The index is the module's own (buildObstacleIndex).  The segments are the
// ones the walk screens, each once: a first segment per (entry, first
// point), a last one per (entry, last point), a middle one per (row, scene
// column, place in the row); a path ends at its first blocked segment (the
// coefficients of these scenes are never zero).  Each is searched by a copy
// of the module's depth-first search that counts what it tests: node tests
// (one test of a node's four lanes), leaves and boxes tested, and, for a
// blocked segment, the work until its first hit.  Every answer of the copy
// is held against isSegmentBlocked, the module's own.
//
// Per scene it also times isSegmentBlocked over those segments and the
// whole walk of the call (walkTable, results into plain arrays), best of
// five each, and prints where the boxes lie: `square` is the side of the
// smallest square of blocks holding them all, `filled` the share of its
// blocks that hold a box.
//
// Two scenes beside the sweep hold the same box counts in other places, to
// tell the count from the layout: "4096 square", the 64 x 64 blocks around
// the link (blocks -16 .. 47 on both axes, as the 128 x 128 city is laid
// around the 32 x 32 one), and "16384 moved", the 128 x 128 city with its
// southernmost block row moved to the north side (blocks -48 .. 79 across,
// -47 .. 80 along y).  Neither adds a box that blocks anything: every call
// gives the results of the sweep's 4096 and 16384 scenes.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>
#include <vector>

#include "bench_scenes.h"
#include "evaluation.h"
#include "general.h"
#include "obstacle_index.h"
#include "screened_segments.h"

namespace {

using benchscenes::Scene;

using benchscenes::Segment;
using benchscenes::screenedSegments;

struct Work {
    uint64_t nodeTests = 0, leaves = 0, boxes = 0;
};

// The two lanes (lane, lane + 1) of bounds laid out as a node's or the box
// arrays' (bound (axis, side) at (3 * side + axis) * stride), through the
// module's portable slab test of two boxes.
unsigned twoLanes(const double *p, const double *d, const double *base, size_t stride, uint32_t lane)
{
    const double *lower[3], *upper[3];
    for (int axis = 0; axis < 3; ++axis) {
        lower[axis] = base + axis * stride + lane;
        upper[axis] = base + (3 + axis) * stride + lane;
    }
    return slabTestPairPortable(p, d, lower, upper);
}

// The module's search (obstacle_index.cpp, searchTree), counting: the same
// lanes kept, the same order, the same end at the first hit.
bool countedSearch(const ObstacleIndex &index, const Segment &g, Work &w)
{
    double d[3];
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = g.q[axis] - g.p[axis];
        if (d[axis] == 0.0)
            d[axis] = kZeroDirection;
    }
    auto leafMet = [&](uint32_t first, uint32_t count) {
        ++w.leaves;
        w.boxes += count;
        // As the module's pairs: lane 1 of an odd leaf's last pair is the
        // next box or a copy of the last one, a real box either way.
        bool met = false;
        for (uint32_t i = 0; i < count; i += 2)
            met = twoLanes(g.p, d, index.lower[0], index.stride, first + i) != 0 || met;
        return met;
    };
    if (index.nodeCount == 0)
        return leafMet(0, index.boxCount);
    std::vector<uint32_t> stack;
    uint32_t node = 0;
    for (;;) {
        const ObstacleNode &n = index.nodes[node];
        ++w.nodeTests;
        unsigned kept = twoLanes(g.p, d, n.lower[0], OBSTACLE_NODE_LANES, 0) |
                        (twoLanes(g.p, d, n.lower[0], OBSTACLE_NODE_LANES, 2) << 2);
        uint32_t next = OBSTACLE_EMPTY_LANE;
        for (uint32_t c = 0; c < OBSTACLE_NODE_LANES; ++c) {
            if (!(kept & (1u << c)) || n.first[c] == OBSTACLE_EMPTY_LANE)
                continue;
            if (n.count[c] != 0) {
                if (leafMet(n.first[c], n.count[c]))
                    return true;
                continue;
            }
            if (next != OBSTACLE_EMPTY_LANE)
                stack.push_back(next);
            next = n.first[c];
        }
        if (next == OBSTACLE_EMPTY_LANE) {
            if (stack.empty())
                return false;
            next = stack.back();
            stack.pop_back();
        }
        node = next;
    }
}

uint32_t treeDepth(const ObstacleIndex &index, uint32_t node)
{
    uint32_t deepest = 0;
    const ObstacleNode &n = index.nodes[node];
    for (uint32_t c = 0; c < OBSTACLE_NODE_LANES; ++c)
        if (n.first[c] != OBSTACLE_EMPTY_LANE && n.count[c] == 0)
            deepest = std::max(deepest, treeDepth(index, n.first[c]));
    return deepest + 1;
}

// Mean overlap of the lanes of a node in the ground plane: the summed
// areas of its lanes over the area of the node's own bounds (1 for lanes
// that tile the node, more where they overlap or leave gaps inside wide
// bounds), over every node.
double laneOverlap(const ObstacleIndex &index)
{
    double sum = 0.0;
    for (uint32_t i = 0; i < index.nodeCount; ++i) {
        const ObstacleNode &n = index.nodes[i];
        double lanes = 0.0, x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
        for (uint32_t c = 0; c < OBSTACLE_NODE_LANES; ++c) {
            if (n.first[c] == OBSTACLE_EMPTY_LANE)
                continue;
            lanes += (n.upper[0][c] - n.lower[0][c]) * (n.upper[1][c] - n.lower[1][c]);
            x0 = std::min(x0, n.lower[0][c]);
            x1 = std::max(x1, n.upper[0][c]);
            y0 = std::min(y0, n.lower[1][c]);
            y1 = std::max(y1, n.upper[1][c]);
        }
        sum += lanes / ((x1 - x0) * (y1 - y0));
    }
    return index.nodeCount ? sum / index.nodeCount : 0.0;
}

struct Variant {
    Scene scene;
};

// The boxes of blocks (i, j), i0 <= i < i0 + w, j0 <= j < j0 + h, with the
// link, points and paths of `base`.
Scene blockRectangle(Scene s, const char *name, int32_t i0, int32_t j0, int32_t w, int32_t h)
{
    s.name = name;
    s.dropBoxes();
    for (int32_t j = j0; j < j0 + h; ++j)
        for (int32_t i = i0; i < i0 + w; ++i) {
            const double x = i * benchscenes::kPitch, y = j * benchscenes::kPitch;
            s.addBox(x, x + benchscenes::kBlock, y, y + benchscenes::kBlock, 0,
                     benchscenes::blockHeight(i, j));
        }
    return s;
}

EvaluationRequest requestOf(const Scene &s, std::vector<const double *> &x, std::vector<const double *> &y,
                            std::vector<const double *> &z)
{
    EvaluationRequest r;
    r.paths = s.table.data();
    r.rows = s.rows;
    r.columns = s.columns;
    r.isThreeDimensional = false;
    r.isEightBit = false;
    r.pointCount = s.O;
    r.positions = s.positions.data();
    r.coefficientsRe = s.coeffRe.data();
    r.coefficientsIm = s.coeffIm.data();
    r.starts = s.starts.data();
    r.ends = s.ends.data();
    r.requestedClass = s.requestedClass;
    r.sceneColumnCount = s.V;
    r.selectionCount = s.entries();
    r.selection = s.selection.data();
    r.obstacles.count = s.boxes;
    r.obstacles.xIntervals = x.data();
    r.obstacles.yIntervals = y.data();
    r.obstacles.zIntervals = z.data();
    return r;
}

// The best of five walks of the whole call; the lengths and coefficients
// of the last one in L, Re, Im.
double timeWalk(const Scene &s, std::vector<double> &L, std::vector<double> &Re, std::vector<double> &Im)
{
    const uint32_t M = s.admittedRows();
    double best = HUGE_VAL;
    for (int round = 0; round < 5; ++round) {
        std::vector<const double *> x, y, z;
        for (uint32_t b = 0; b < s.boxes; ++b) {
            x.push_back(&s.boxX[3 * b]);
            y.push_back(&s.boxY[3 * b]);
            z.push_back(&s.boxZ[3 * b]);
        }
        const EvaluationRequest r = requestOf(s, x, y, z);
        L.assign(static_cast<size_t>(M) * s.entries(), 0.0);
        Re.assign(L.size(), 0.0);
        Im.assign(L.size(), 0.0);
        const auto t0 = std::chrono::steady_clock::now();
        walkTable(L.data(), Re.data(), Im.data(), M, r, false, kWalkMemoryCap);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const bool csv = argc > 1 && strcmp(argv[1], "--csv") == 0;
    if (csv)
        printf("scene,boxes,square,filled,nodes,depth,lane_overlap,segments,blocked,node_tests,"
               "boxes_tested,node_tests_blocked,node_tests_open,build_ms,screen_ms,walk_ms\n");
    else
        printf("%-14s %6s %6s %6s %6s %5s %7s %8s %7s %9s %9s %9s %10s %8s %9s %8s\n", "scene", "boxes",
               "square", "filled", "nodes", "depth", "overlap", "segments", "blocked", "nodes/seg",
               "boxes/seg", "nodes/blk", "nodes/open", "build ms", "screen ms", "walk ms");
    std::vector<Variant> variants;
    for (uint32_t n : benchscenes::boxSweepCounts())
        variants.push_back({benchscenes::boxSweep(n)});
    const Scene sweep = benchscenes::boxSweep(1);
    variants.push_back({blockRectangle(sweep, "4096 square", -16, -16, 64, 64)});
    variants.push_back({blockRectangle(sweep, "16384 moved", -48, -47, 128, 128)});
    // The two cities of the scene table, and both one block row further
    // north (the 32 x 32 one then spans rows 1 .. 32).
    variants.push_back({benchscenes::cityScene(32)});
    variants.push_back({benchscenes::cityScene(128)});
    const Scene city = benchscenes::cityScene(32);
    variants.push_back({blockRectangle(city, "city 32 moved", 0, 1, 32, 32)});
    variants.push_back({blockRectangle(city, "city 128 moved", -48, -47, 128, 128)});
    // Scenes whose results must be those of a scene before them: the
    // moved layouts block nothing more or less.
    std::vector<std::vector<double>> results[4];
    const char *same[][2] = {{"4096 square", "boxes 4096"}, {"16384 moved", "boxes 16384"},
                             {"city 32 moved", "city 32x32"}, {"city 128 moved", "city 128x128"}};
    int failures = 0;
    for (const Variant &variant : variants) {
        const Scene &s = variant.scene;
        const uint32_t n = s.boxes;
        std::vector<const double *> x, y, z;
        int32_t i0 = INT32_MAX, i1 = INT32_MIN, j0 = INT32_MAX, j1 = INT32_MIN;
        for (uint32_t b = 0; b < s.boxes; ++b) {
            x.push_back(&s.boxX[3 * b]);
            y.push_back(&s.boxY[3 * b]);
            z.push_back(&s.boxZ[3 * b]);
            const int32_t i = static_cast<int32_t>(lround(s.boxX[3 * b] / benchscenes::kPitch));
            const int32_t j = static_cast<int32_t>(lround(s.boxY[3 * b] / benchscenes::kPitch));
            i0 = std::min(i0, i);
            i1 = std::max(i1, i);
            j0 = std::min(j0, j);
            j1 = std::max(j1, j);
        }
        const int32_t side = std::max(i1 - i0, j1 - j0) + 1;
        ObstacleSet set;
        set.count = s.boxes;
        set.xIntervals = x.data();
        set.yIntervals = y.data();
        set.zIntervals = z.data();
        ObstacleIndex index;
        double buildBest = HUGE_VAL;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            buildObstacleIndex(index, set);
            buildBest = std::min(
                buildBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (round < 4)
                freeObstacleIndex(index);
        }

        const std::vector<Segment> segments = screenedSegments(s, index);
        Work all, blockedWork, openWork;
        uint64_t blocked = 0;
        for (const Segment &g : segments) {
            Work w;
            const bool hit = countedSearch(index, g, w);
            if (hit != isSegmentBlocked(index, g.p, g.q)) {
                fprintf(stderr, "%s: the counting search disagrees with the module\n", s.name.c_str());
                ++failures;
            }
            Work &into = hit ? blockedWork : openWork;
            for (Work *t : {&all, &into}) {
                t->nodeTests += w.nodeTests;
                t->leaves += w.leaves;
                t->boxes += w.boxes;
            }
            blocked += hit;
        }
        double screenBest = HUGE_VAL;
        uint32_t hits = 0;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            hits = 0;
            for (const Segment &g : segments)
                hits += isSegmentBlocked(index, g.p, g.q);
            screenBest = std::min(
                screenBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        if (hits != blocked)
            ++failures;
        const uint32_t depth = index.nodeCount ? treeDepth(index, 0) : 0;
        const double overlap = laneOverlap(index);
        const uint32_t nodes = index.nodeCount;
        freeObstacleIndex(index);

        std::vector<double> L, Re, Im;
        const double walkBest = timeWalk(s, L, Re, Im);
        for (int c = 0; c < 4; ++c) {
            if (s.name == same[c][1])
                results[c] = {L, Re, Im};
            if (s.name == same[c][0] && results[c] != std::vector<std::vector<double>>{L, Re, Im}) {
                fprintf(stderr, "%s: other results than %s\n", s.name.c_str(), same[c][1]);
                ++failures;
            }
        }

        const double count = static_cast<double>(segments.size());
        const uint64_t open = segments.size() - blocked;
        const double filled = static_cast<double>(n) / (static_cast<double>(side) * side);
        const double perBlocked = blocked ? blockedWork.nodeTests / static_cast<double>(blocked) : 0.0;
        const double perOpen = open ? openWork.nodeTests / static_cast<double>(open) : 0.0;
        if (csv)
            printf("%s,%u,%d,%.3f,%u,%u,%.3f,%zu,%.4f,%.2f,%.2f,%.2f,%.2f,%.3f,%.3f,%.3f\n", s.name.c_str(),
                   n, side, filled, nodes, depth, overlap, segments.size(), blocked / count,
                   all.nodeTests / count, all.boxes / count, perBlocked, perOpen, 1e3 * buildBest,
                   1e3 * screenBest, 1e3 * walkBest);
        else
            printf("%-14s %6u %6d %5.0f%% %6u %5u %7.2f %8zu %6.1f%% %9.2f %9.2f %9.2f %10.2f %8.3f %9.3f %8.3f\n",
                   s.name.c_str(), n, side, 100 * filled, nodes, depth, overlap, segments.size(),
                   100 * blocked / count, all.nodeTests / count, all.boxes / count, perBlocked, perOpen,
                   1e3 * buildBest, 1e3 * screenBest, 1e3 * walkBest);
    }
    if (!csv)
        printf("square: side of the smallest square of blocks that holds the boxes; filled: the share of\n"
               "it that holds boxes; overlap: summed ground areas of a node's lanes over the node's\n"
               "own, mean over the nodes; segments: screened by a call, each once; nodes/seg,\n"
               "boxes/seg: node tests (four lanes at once) and boxes tested per segment; nodes/blk,\n"
               "nodes/open: node tests per blocked and per open segment; build ms: the index alone;\n"
               "screen ms: those screenings alone; walk ms: the whole walk of the call, index\n"
               "included (best of five each, blocks taken from the stand-in host).\n");
    return failures == 0 ? 0 : 1;
}
