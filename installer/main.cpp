// vninstall: sets up VN.CFG for VANTORI.
#include "installer/command_line.h"

int main(int argc, char** argv) { Run_Command_Line(argc, argv); }
