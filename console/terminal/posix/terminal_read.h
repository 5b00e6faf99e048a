// Reading the terminal: its bytes decoded, the replies noted, keys and
// mouse reports pushed into the PC's queue. Above the session, below the
// presenter and the pump. Internal to console/terminal/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/terminal/terminal_input.h"

constexpr std::size_t ReadChunk = 4096;
// How long a suspend waits for the replies to questions that have not come
// yet, so that they do not arrive at the shell instead.
constexpr int ReplyWaitMs = 300;

// Reads what the terminal has sent into `events`; the replies to the
// start-up questions go into the restore sequence, and each reply to the
// device-attributes question is a receipt for the output before it.
void Read_Terminal(std::vector<InputEventRec>& events);
// Decoded input into the PC's queue in its order; Ctrl-C is noted at once,
// and each Ctrl-Z is handed to `suspend` in its turn.
void Take_Decoded(const std::vector<InputEventRec>& events, void (*suspend)());
void Suspend_At_Next_Pump();  // a Ctrl-Z read outside a pump stops the program at the next
bool Terminal_Has_Input();
void Note_Break();
void Read_Receipts();
void Await_Replies(int limitMs);

// The reader's state.
void Terminal_Reader_Reset();  // the reader afresh, as at the program's start
InputDecoderRec& Terminal_Decoder();
const TerminalRepliesRec& Terminal_Replies();
std::uint32_t Terminal_Reads();  // reads of the terminal so far
bool Break_Seen();               // Ctrl-C: the program ends at its next key
