// The main of one benchmark program; APP_BENCH_PROGRAM names it.
#include "BenchProgram.h"

const char* appbench::programName() { return APP_BENCH_PROGRAM; }

int main(int argc, char** argv) { return appbench::run(argc, argv); }
