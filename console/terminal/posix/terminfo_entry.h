// What the terminfo entry of TERM says about the terminal: read from the
// compiled terminfo database (the format of term(5)) without the terminfo
// library, one small file at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TerminfoFactsRec {
  bool Found = false;              // an entry was read
  bool ColourErase = false;        // bce: erasing fills with the current background
  bool Repeat = false;             // rep, in the form ESC [ n b after the character
  bool ColumnAddress = false;      // hpa, in the form CHA (ESC [ n G)
  int Colours = -1;                // colors; -1 when the entry has none
  bool CursorColourReset = false;  // Cr, the extended reset of the cursor's colour
  std::string Path;                // the file the entry came from
};

// The facts of one compiled entry. False (and `facts` as it was) for data
// that is not a whole entry.
bool Terminfo_Parse(const std::uint8_t* data, std::size_t size, TerminfoFactsRec& facts);

// Looks `term` up where the terminfo library does: $TERMINFO, ~/.terminfo,
// each folder of $TERMINFO_DIRS, then /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. A name with a '/' or that starts with '.' is not
// looked up. Found is false when no entry was read.
TerminfoFactsRec Terminfo_Lookup(const char* term);

// What the renderer may use on a terminal, and where its colour erase came
// from: the terminfo entry of TERM, or, where there is none or it is known
// to be wrong, the program's own lists. mlterm (by TERM or $MLTERM) draws
// only the block cursor where it can be seen.
struct TerminalFactsRec {
  TerminfoFactsRec Entry;
  bool ColourErase = false;
  bool Repeat = false;
  bool ColumnAddress = true;  // CHA, unless the entry leaves hpa out (Emacs's eterm)
  bool BlockCursor = false;
  bool CursorColourReset = false;  // the entry has Cr: a coloured cursor can be reset
  // It tells its cursor's colour when it replies, not when it read the
  // question: after the program's first frame, the program's own colour.
  bool LateCursorColour = false;
  const char* EraseSource = "";
};
TerminalFactsRec Find_Terminal_Facts(const char* term);
