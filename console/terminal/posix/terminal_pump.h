// The input pump and the waits, on top of the session, the reader and the
// presenter. Internal to console/terminal/.
#pragma once

#include "console/pc/console_backend.h"

bool Hand_Over(PumpMode mode);
bool Wait_Keeping_Input(int timeoutMs, bool input);
bool Delay_Reads_Input();
void Read_Input_Once(int timeoutMs, bool expire);
bool Input_May_Have_Come();
void Suspend_Program();
void Handle_Signals();
bool Settle_Output();
