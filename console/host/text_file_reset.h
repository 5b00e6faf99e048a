// Forgetting the one text file when the PC is powered on afresh: the
// careful replacement of each system (text_file.cpp, text_file_win32.cpp)
// gives it.
#pragma once

// Gives up a file that is being written (its temporary file is removed and
// its turn given up) and forgets it.
void Text_File_Reset();
