// The segments a call screens, each once, in the walk's order, for the
// programs that measure the screening alone (box_index_stats, embree_peer):
// a first segment per (entry, first point), a last one per (entry, last
// point), a middle one per (row, scene column, place in the row).  A path
// ends at its first blocked segment (the coefficients of the benchmark
// scenes are never zero), as the module's isSegmentBlocked says.
#ifndef RAYEVAL_BENCH_SCREENED_SEGMENTS_H
#define RAYEVAL_BENCH_SCREENED_SEGMENTS_H

#include <stdint.h>
#include <string.h>

#include <set>
#include <tuple>
#include <vector>

#include "bench_scenes.h"
#include "evaluation.h"
#include "obstacle_index.h"

namespace benchscenes {

struct Segment {
    double p[3], q[3];
};

inline std::vector<Segment> screenedSegments(const Scene &s, const ObstacleIndex &index)
{
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> firsts, lasts, middles;
    std::vector<Segment> out;
    ObstacleIndex &mutableIndex = const_cast<ObstacleIndex &>(index);
    auto screen = [&](const double *p, const double *q) {
        Segment g;
        memcpy(g.p, p, sizeof g.p);
        memcpy(g.q, q, sizeof g.q);
        out.push_back(g);
        return isSegmentBlocked(mutableIndex, p, q);
    };
    const uint32_t R = s.rows;
    for (uint32_t r = 0; r < R; ++r) {
        if (!isAdmittedPath(s.table[r], s.table[r + R], s.requestedClass))
            continue;
        for (uint32_t k = 0; k < s.entries(); ++k) {
            const uint32_t v = static_cast<uint32_t>(s.selection[k] - 1);
            const double *from = &s.starts[3 * k];
            uint16_t last = 0;
            bool blocked = false;
            for (uint32_t j = 1; j < s.columns && !blocked; ++j) {
                const uint16_t point = s.table[r + R * j];
                if (point == 0)
                    break;
                const double *to = &s.positions[3 * (v + s.V * (point - 1u))];
                const bool fresh = j == 1 ? firsts.insert({k, point, 0}).second
                                          : middles.insert({r, v, j}).second;
                blocked = fresh ? screen(from, to) : isSegmentBlocked(mutableIndex, from, to);
                from = to;
                last = point;
            }
            if (!blocked && lasts.insert({k, last, 0}).second)
                screen(from, &s.ends[3 * k]);
        }
    }
    return out;
}

} // namespace benchscenes

#endif // RAYEVAL_BENCH_SCREENED_SEGMENTS_H
