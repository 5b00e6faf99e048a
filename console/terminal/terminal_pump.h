// The input pump and the waits. Internal to console/terminal/.
#pragma once

#include "console/pc/console_backend.h"

bool Hand_Over(PumpMode mode);
void Note_Break();
void Read_Receipts();
bool Wait_Keeping_Input(int timeoutMs, bool input);
bool Delay_Reads_Input();
void Read_Input_Once(int timeoutMs, bool expire);
bool Input_May_Have_Come();
void Await_Replies(int limitMs);
