// What the emulated PC's file output (text_file_output.cpp) needs of the
// system: the careful replacement of one file, given by the file layer of
// each system (console/host/: text_file.cpp, text_file_win32.cpp). The PC
// keeps the buffer; the host the turn, the new file and its move into
// place. The host depends on the PC, never the other way. Every failure
// ends the program with the run-time error report, the half-made file
// given up.
#pragma once

#include <cstddef>
#include <string_view>

// Starts the new content of the file `name`: its turn taken and a new file
// of the run's own made beside it.
void Host_File_Create(std::string_view name);
// Appends bytes to the new content; `where` names the operation for the
// report.
void Host_File_Write(const unsigned char* data, std::size_t size, const char* where);
// The new content is complete: to the disk, and in place of the old file.
void Host_File_Commit(const char* where);
// Gives up a file that is being written (its new file removed and its turn
// given up) and forgets it.
void Host_File_Abandon();

// The PC's file output forgets its file (the PC is powered on afresh).
void Text_File_Reset();
