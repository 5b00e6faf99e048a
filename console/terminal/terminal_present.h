// Presenting the screen through the output link. Internal to
// console/terminal/.
#pragma once

void Present_Screen();
void Present_Step();
void Service_Link();
bool Settle_Output();
void Show_Last_If_Quick();
