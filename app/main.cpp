// Memshade: shows a prototype-less fuzzy cluster set as a membership map.
#include "app/memshade.h"

int main(int argc, char **argv) {
  ms_startup(argc, argv);
  XtAppMainLoop(ms_appctx());
  return 0;
}
