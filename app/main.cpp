/*
 * Hands the arguments to app::run, whose result becomes the exit status.
 */
#include "app/Shell/AppRun.h"

int main(int argc, char** argv) { return app::run(argc, argv); }
