#pragma once

#include <cstddef>

#include <benchmark/benchmark.h>

// Runs the registered benchmarks after a baseline, "BM_Memcpy": a memcpy of |baselineBytes| (the
// bytes a frame of the program's benchmarks holds). Prints one table: the time of each benchmark
// and its ratio to the baseline measured in the same run, since absolute times differ from
// machine to machine.
int runWithRatios(int argc, char** argv, std::size_t baselineBytes);
