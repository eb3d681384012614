#pragma once
// A 20 ms beat on the running program's main thread (see MainThreadBeat.cpp)
// that a test outside reads: it names a phase in the flag folder's "phase"
// file, and the beat keeps "stall" as "<phase> <ms>", the longest the main
// thread was late on its beat during that phase (less the time the machine
// did not run it: the whole process held, or the thread ready but waiting
// for a processor), and "stall-where" as where in the phase that was.

#include <filesystem>
#include <string>

namespace apptest {

// The variable naming the flag folder to the program; without it no beat runs.
inline constexpr const char* kMainThreadBeatVariable = "CALVORIA_MAIN_THREAD_BEAT";

// Starts a phase; the beat's measure of the one before is then gone.
void beginBeatPhase(const std::filesystem::path& flags, const std::string& phase);
// The longest stall in ms the beat has seen in `phase` so far; -1 when the
// beat has not taken the phase up yet.
long long longestStallOf(const std::filesystem::path& flags, const std::string& phase);
// Where the longest stall of the phase came: "during <step>, <ms> ms into
// the phase" (the step as the program last noted it), or "" without one.
std::string longestStallWhere(const std::filesystem::path& flags);

// The main thread's stacks the watcher took while it was late in `phase`
// (raw frames, one "--" after each stack), or "" without any.
std::string stallStacksOf(const std::filesystem::path& flags, const std::string& phase);

// Inside the program, on its main thread: the step it is in now, noted with
// each longer stall.
void noteBeatStep(std::string step);

// The time, in ms, that thread `tid` of this process has so far spent ready
// to run but waiting for a processor (the kernel's run delay; -1 when it
// cannot be read): the machine's share of a wait on another thread.
long long threadRunDelayMs(long long tid);

}  // namespace apptest
