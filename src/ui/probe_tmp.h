/*
 * Times a scope: a ProbeTmp notes the steady clock when made, and its destructor reports the
 * elapsed time to stderr.
 */
#pragma once
#include <chrono>
#include <cstdio>
struct ProbeTmp {
    const char* name;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~ProbeTmp()
    {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        /* Only runs over 2 ms print; 1.9 ms stays silent. */
        if (ms > 2)
            std::fprintf(stderr, "PROBE %s %.1f ms\n", name, ms);
    }
};
#define PROBE(n) ProbeTmp probe_##__LINE__{n}
