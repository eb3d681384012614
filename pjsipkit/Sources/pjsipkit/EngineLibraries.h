#pragma once
// The SIP and media engine's shared libraries, opened on first use. The
// program's own binary does not name them among the libraries it needs, so
// the dynamic loader does not map and relocate them (most of a start's time
// before main) before the first window can show; the engine's first user
// opens them here instead, with their symbols made global so the binary's
// calls into them bind on first call as before. In a binary that does link
// them they are already loaded and opening them again costs nothing.

namespace sip {

// Opens the engine's libraries once; a thread that comes while another
// opens them waits for it. A library that cannot be opened ends the
// program with the loader's reason, as a missing library at start did:
// nothing of the engine can run without it.
void loadEngineLibraries();
// Whether they are open (loaded here, or linked by the binary).
bool engineLibrariesLoaded();

}  // namespace sip
