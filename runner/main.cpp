/*
 * Hands the command line to runMain, whose result becomes the exit status.
 */
#include "app.h"

int main(int argc, char** argv) { return runner::runMain(argc, argv); }
