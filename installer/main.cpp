// vninstall: sets up VN.CFG for VANTORI. Takes no arguments.
#include "console/pc_console.h"
#include "installer/program_frame.h"

int main() {
  Power_On_Console();
  Run_Installer();
}
