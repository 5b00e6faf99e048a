// Presenting the screen through the output link: above the session and
// the reader, below the pump. Internal to console/terminal/.
#pragma once

void Present_Screen();
void Present_Step();
void Service_Link();
void Show_Last_If_Quick();
