// Times the benchmark cases through a module file loaded by the stand-in
// host's loader, as a host would call it.  Built natively, for 32-bit Linux
// and for 32-bit Windows (run under wine):
//
//   bench_runner MODULE CASES RESULTS TIMES [seconds-per-case]
//
// Every case is called at least twice and at most 7 times, until its calls
// have taken seconds-per-case (default 2) together; the best time counts.
// RESULTS receives the answers of the last call (for the comparison with
// the other builds), TIMES one line per case: index, best seconds, calls,
// and the peak bytes of mxCalloc/mxMalloc blocks the module held during a
// call.  The clock is the monotonic one.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "case_file.h"
#include "case_host.h"
#include "host_loader.h"
#include "matrix.h"

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: %s MODULE CASES RESULTS TIMES [seconds-per-case]\n", argv[0]);
        return 2;
    }
    const double budget = argc == 6 ? atof(argv[5]) : 2.0;
    char error[512];
    HostModule *module = hostLoadModule(argv[1], error, sizeof error);
    if (!module) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], error);
        return 1;
    }
    std::vector<casefile::Case> cases;
    if (!casefile::readCases(argv[2], cases)) {
        fprintf(stderr, "cannot read the cases in %s\n", argv[2]);
        return 1;
    }
    FILE *times = fopen(argv[4], "w");
    if (!times) {
        fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    typedef std::chrono::steady_clock Clock;
    std::vector<casefile::Outcome> outcomes;
    int failures = 0;
    for (size_t n = 0; n < cases.size(); ++n) {
        const casefile::Case &c = cases[n];
        std::vector<mxArray *> args;
        for (const casefile::Array &a : c.args)
            args.push_back(casefile::toHost(a));
        const int slots = c.nlhs > 1 ? c.nlhs : 1;
        std::vector<mxArray *> results(static_cast<size_t>(slots), nullptr);
        double best = 1e300, spent = 0;
        size_t peak = 0;
        int calls = 0;
        HostCallStatus status = HOST_CALL_OK;
        char message[1024] = "";
        while (calls < 2 || (calls < 7 && spent < budget)) {
            for (mxArray *&r : results)
                if (r) {
                    mxDestroyArray(r);
                    r = nullptr;
                }
            const Clock::time_point t0 = Clock::now();
            status = hostCall(module, c.nlhs, results.data(), static_cast<int>(args.size()),
                              const_cast<const mxArray *const *>(args.data()), message, sizeof message);
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            peak = std::max(peak, hostLastCallPeakBlockBytes());
            best = std::min(best, t);
            spent += t;
            ++calls;
            if (status != HOST_CALL_OK)
                break;
        }
        outcomes.emplace_back();
        casefile::Outcome &o = outcomes.back();
        if (status == HOST_CALL_OK) {
            o.status = casefile::kResults;
            for (mxArray *r : results) {
                o.outputs.push_back(casefile::fromHost(r));
                if (r)
                    mxDestroyArray(r);
            }
        } else {
            o.status = status == HOST_CALL_ERROR ? casefile::kError : casefile::kFault;
            o.text = message;
            fprintf(stderr, "case %zu: %s\n", n + 1, message);
            ++failures;
        }
        for (mxArray *a : args)
            mxDestroyArray(a);
        fprintf(times, "%zu\t%.9g\t%d\t%zu\n", n + 1, best, calls, peak);
        fflush(times);
    }
    fclose(times);
    hostUnloadModule(module);
    if (!casefile::writeOutcomes(argv[3], outcomes)) {
        fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    printf("%zu cases timed, %d failed\n", cases.size(), failures);
    return failures == 0 ? 0 : 1;
}
