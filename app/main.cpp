#include <malloc.h>

#include "app/Shell/AppRun.h"

int main(int argc, char** argv) {
    // glibc gives each thread that allocates a heap arena of its own, up to
    // eight per CPU; the program's thirty-odd threads allocate little, but
    // every arena keeps the free memory of its own start-up work. Two arenas
    // serve them with a few megabytes less held at rest.
    mallopt(M_ARENA_MAX, 2);
    return app::run(argc, argv);
}
