// The stack's own definition of a function the layer also defines.
//
// The program's executable exports its definitions of a few of the stack's
// public functions (the read and parse of a connection, the listener and
// challenge guards, the address parse), so the loader binds the stack's
// calls to them; each calls the stack's own through this lookup, which skips
// the program and finds the next definition, the stack's.
#pragma once

#include <dlfcn.h>

namespace sip {

template <class Function>
Function stacksOwnFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace sip
