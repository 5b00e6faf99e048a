// Unattended set-up: the answers come from a small text file of
// "name = value" lines instead of the tables, are taken by the tables' own
// field rules, and VN.CFG is written as the tables write it.
#pragma once

#include <string_view>

#include "installer/program_frame.h"

constexpr int BadAnswersExit = 2;

// Reads the answers from `name` ("-": standard input) into `s`, as typed
// into the tables and cleaned and converted as the dialogue does. A bad file
// ends the program with exit code 2 and one line on standard error naming
// the line, the name and what is allowed.
void Read_Answers_File(std::string_view name, SettingsRec& s);
// The six summary lines on standard output, label and value in the
// summary's columns.
void Write_Summary_Lines(const SettingsRec& s);
// The whole program: read the answers, write VN.CFG, print the summary, exit code 0.
[[noreturn]] void Run_Answers_File(std::string_view name);
