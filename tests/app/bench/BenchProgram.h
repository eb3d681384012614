#pragma once
// The app's benchmark programs are one library compiled as one unit (their
// shared Qt, benchmark and program headers are read once, not thirteen
// times); each program is a small executable of its own name whose main
// calls run(). A program runs only its own benchmarks: the library registers
// a benchmark only for the program whose name programName() gives.

namespace appbench {

// Defined by each program: its executable's name, e.g. "app_timeline_bench".
const char* programName();

// Runs the named program's benchmark with the program's arguments; 2 for an
// unknown name.
int run(int argc, char** argv);

}  // namespace appbench
