// The settings dialogue as plain lines, for screen readers, braille displays
// and terminals that cannot show the full-screen tables: one question at a
// time with its current answer in brackets, taken by the tables' own field
// rules.
#pragma once

#include "installer/program_frame.h"

// Exit code when the input ends, cannot be read or is not text before the
// dialogue is done: nothing written.
constexpr int InputEndedExit = 1;

// Passes of the four screens' questions until the answer to the summary's
// question is anything but "N"; `s` then holds what Run_Dialogue leaves.
void Run_Line_Dialogue(SettingsRec& s);
// The whole program on plain lines: dialogue, VN.CFG, the closing lines, exit code 0.
[[noreturn]] void Run_Line_Installer();
