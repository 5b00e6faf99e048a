// The terminal session, at the bottom of the backend's files: the clock,
// the output writes and their link, the modes and the restore, what the
// terminal shows, the signal handlers and what they noted. It owns its
// state (terminal_session.cpp); the reader, the presenter and the pump
// above it reach that state through these functions only.
// Internal to console/terminal/.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_link.h"
#include "console/terminal/terminal_output.h"

constexpr int ScreenRows = 25;
constexpr std::size_t RestoreCapacity = 512;
// How long the restore may take to go out when the terminal takes nothing.
constexpr int RestoreWriteMs = 150;

// Set by signal handlers, acted on by the main loop.
extern volatile sig_atomic_t PendingInterrupt;
extern volatile sig_atomic_t PendingEndSignal;
extern volatile sig_atomic_t PendingResize;
extern volatile sig_atomic_t PendingSuspend;
extern volatile sig_atomic_t PendingContinue;
extern volatile sig_atomic_t RestoreDone;
extern volatile sig_atomic_t RestoreSent;
// Set when an end gives up output while the terminal is behind: the kernel's
// queue is dropped too.
extern volatile sig_atomic_t DropQueued;

std::int64_t Now_Ms();
std::int64_t Now_Us();
bool Write_Until(int fd, const char* data, std::size_t size, std::int64_t deadlineMs);
void Flush_Link();
void Write_Text(std::string_view text);
void Send_With_Frame(std::string_view text);
// The restore sequence for what is known now, with what the terminal said
// of its cursor and modes.
void Rebuild_Restore(const TerminalRepliesRec& replies);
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
void Stop_Process_Group();
void Write_Message(std::string_view message);
void Write_Unseen_Screen();

// The session's state.
void Terminal_Session_Reset();  // a session afresh, as at the program's start
bool Save_Modes();              // the terminal's modes, kept for every end
void Open_Wake_Pipe();          // for the signal handlers to end a wait
int Wake_Fd();                  // its end that a wait polls
int Output_Fd();
void Use_Output_Fd(int fd);
OutputLinkRec& Output_Link();
RenderOptionsRec& Render_Options();
ShownScreenRec& Shown_Screen();  // what the terminal shows, as far as it is known
bool Frame_Owed();               // the screen changed while the link was busy
void Set_Frame_Owed(bool owed);
bool Giving_Up();  // leaving: output the terminal has not taken is dropped
void Give_Up();
bool Too_Small();  // the window is smaller than the form: a notice shows instead
// What the terminfo entry says: the cursor's colour can be reset (Cr), runs
// can be repeated (rep).
void Note_Terminal_Facts(bool cursorColourReset, bool repeatListed);
bool Cursor_Colour_Resets();
bool Repeat_Listed();
// The mode changes that go out with the next frame, into `frame`; true when
// the start sequence is among them.
bool Take_Pending(std::string& frame);
void Note_Modes_Saved();  // the start sequence is on its way: the end restores the modes
