// What the mathematics library's calls cost in this build: as many cos and
// sin (56,533) and atan (20,960) calls as scene 1 cannot avoid (BM_Floor's
// counts in rayeval_bench), on angles spread over (-pi, pi) and quotients
// over (-2, 2), best of 50 rounds.  The 32-bit builds have no Google
// Benchmark, so this is how their floor is set beside the native one:
//
//   build/native/bin/library_calls
//   build/linux-i686/bin/library_calls
//
// A measurement, not a test.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <vector>

int main()
{
    const size_t kCosSin = 56533, kAtan = 20960;
    std::vector<double> angles(kCosSin), quotients(kAtan);
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 8) / 16777216.0;
    };
    for (double &a : angles)
        a = (next() * 2.0 - 1.0) * 3.14159;
    for (double &q : quotients)
        q = (next() * 2.0 - 1.0) * 2.0;
    double best = 1e30;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // Stored to volatiles, so that no call is left out.
        for (double a : angles) {
            volatile double c = cos(a), s = sin(a);
            (void)c;
            (void)s;
        }
        for (double q : quotients) {
            volatile double t = atan(q);
            (void)t;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best)
            best = took.count();
    }
    printf("%u cos and sin, %u atan: %.3f ms (best of 50)\n", static_cast<unsigned>(kCosSin),
           static_cast<unsigned>(kAtan), best * 1e3);
    return 0;
}
