// The form input loop: runs the active table from a start field, one key at a
// time, until the table's end key; moves between fields along their links and
// stores each field's text into its variable when the field is left.
#pragma once

#include <cstdint>

// State of one run of Run_Table.
struct InputLoopStateRec {
  bool Finished = false;
};
extern InputLoopStateRec InputLoop;

void Run_Table(std::uint8_t start);
void Key_Step();
void Move_To_Field(std::uint8_t target);
void Finish_Input();
