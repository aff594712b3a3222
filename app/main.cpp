#include "app/front_end.h"

int main(int argc, char** argv) { run_front_end(argc, argv); }
