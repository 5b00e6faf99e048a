// What the terminal session offers the backend's other files: the clock,
// the output writes, the modes and the restore, the signals acted on.
// Internal to console/terminal/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

std::int64_t Now_Ms();
std::int64_t Now_Us();
bool Write_Until(int fd, const char* data, std::size_t size, std::int64_t deadlineMs);
void Flush_Link();
void Write_Text(std::string_view text);
void Send_With_Frame(std::string_view text);
void Rebuild_Restore();
bool Send_Restore_Ahead();
void Restore_Terminal(bool sendSequence);
void Install_Signal_Handlers();
bool Terminal_Size(int& cols, int& rows);
void Open_Output();
void Take_Terminal();
void Scroll_Into_Scrollback(int rows);
void Check_Size();
[[noreturn]] void Terminal_Lost();
[[noreturn]] void Terminal_Unreadable(int error);
void Suspend_Program();
void Handle_Signals();
void Write_Message(std::string_view message);
void Write_Unseen_Screen();
