// Vesk: interactive 3D data visualization.
#include "app/app.h"

int main(int argc, char** argv) { return gvMain(argc, argv); }
