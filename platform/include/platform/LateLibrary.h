#pragma once
// A shared library that the dynamic loader does not map at the program's
// start, opened before the first call into it: either the build takes it
// off the loader's list (scripts/open-libraries-late.py) and its calls
// bind on their first use, or the program is not linked against it and
// reaches its functions through a table filled by lateLibraryFunction.

namespace platform {

// Opens `soname` with its symbols global, once per name (a second thread
// waits for the first); an opened library stays open. Null, logged once,
// when it cannot be opened.
void* openLibraryLate(const char* soname);

// The function `name` of the library `soname`, which is opened on the first
// call. A library the program was built against that cannot be opened or
// lacks the function ends the program with a message naming both: there is
// no working program without it.
void* lateLibraryFunction(const char* soname, const char* name);

// lateLibraryFunction for a table's entry, typed as the entry.
template <typename Function>
void takeLateLibraryFunction(Function& entry, const char* soname, const char* name) {
    entry = reinterpret_cast<Function>(lateLibraryFunction(soname, name));
}

}  // namespace platform
