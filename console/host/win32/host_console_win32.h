// Text between the program (UTF-8 everywhere) and Windows (UTF-16), the
// standard streams written as the console shows text, and the console
// window the program was given alone (a double-click) held open at the end.
// Nothing above console/ includes this file.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// UTF-8 as Windows takes names and text; bytes that make no UTF-8 become
// U+FFFD.
std::wstring Wide_Text(std::string_view text);
// UTF-16 as the program takes text; half of a pair alone becomes U+FFFD.
std::string Utf8_Text(std::wstring_view text);

// Everything of `text` to `handle`: on a console as characters (whatever
// its code page), elsewhere (a file, a pipe) as the UTF-8 bytes. False,
// with the reason in GetLastError, when not all of it went out: nobody
// reads any more, or the output failed.
bool Write_Text_To(HANDLE handle, std::string_view text);

// Where the console is the program's alone and shown (started by a
// double-click, a shortcut, the Run box), its window closes with the
// program: the end is kept in sight until a key is pressed, saying so. Not
// after Ctrl-C or a closing window (the user chose the end), nor where the
// program was started from a shell (the shell's console stays).
void Hold_Own_Console(int exitCode);
