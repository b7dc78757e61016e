#pragma once

#include <benchmark/benchmark.h>

// Runs the registered benchmarks and prints one table: the time of each and its ratio to the
// benchmark named |baseline| (a memcpy of the same bytes) measured in the same run, since
// absolute times differ from machine to machine.
int runWithRatios(int argc, char** argv, const char* baseline);
