// Writes the buildings of the benchmarks' n x n city (cityScene(n) of
// bench_scenes.h) as an N x 6 table for Octave: one box per record, the six
// doubles [xmin xmax ymin ymax zmin zmax] little-endian, boxes in the city's
// own order (row by row).  The specular benchmark reads it, so that its
// boxes are those of the other benchmarks bit for bit, heights included.
//
//   city_boxes N FILE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_scenes.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: city_boxes N FILE\n");
        return 2;
    }
    char *rest = 0;
    const long n = strtol(argv[1], &rest, 10);
    // cityFirst(n) centres the city on the 32 x 32 one: n from 32 up, even.
    if (*rest != 0 || n < 32 || n > 1024 || n % 2 != 0) {
        fprintf(stderr, "city_boxes: N must be an even whole number 32 ... 1024; got %s\n", argv[1]);
        return 2;
    }
    benchscenes::Scene s;
    benchscenes::addCityBoxes(s, static_cast<uint32_t>(n), false, static_cast<uint32_t>(n * n));
    FILE *f = fopen(argv[2], "wb");
    if (f == 0) {
        fprintf(stderr, "city_boxes: cannot open %s for writing\n", argv[2]);
        return 1;
    }
    bool ok = true;
    for (uint32_t b = 0; b < s.boxes && ok; ++b) {
        const double row[6] = {s.boxX[3 * b], s.boxX[3 * b + 1], s.boxY[3 * b],
                               s.boxY[3 * b + 1], s.boxZ[3 * b], s.boxZ[3 * b + 1]};
        unsigned char bytes[48];
        // Little-endian whatever the machine: byte k of the value's bits.
        for (int k = 0; k < 6; ++k) {
            uint64_t u;
            memcpy(&u, &row[k], 8);
            for (int j = 0; j < 8; ++j)
                bytes[8 * k + j] = static_cast<unsigned char>(u >> (8 * j));
        }
        ok = fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    }
    if (fclose(f) != 0 || !ok) {
        fprintf(stderr, "city_boxes: writing %s failed\n", argv[2]);
        return 1;
    }
    printf("city_boxes: %u boxes of the %ld x %ld city in %s\n", s.boxes, n, n, argv[2]);
    return 0;
}
