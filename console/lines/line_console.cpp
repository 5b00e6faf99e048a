#include "console/public/line_console.h"

#include <string>

#include "console/lines/line_backend.h"
#include "console/pc/console_backend.h"
#include "console/public/char_class.h"
#include "console/public/pc_console.h"

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct LineConsoleRec {
  LineBackend* Backend = nullptr;
  bool AtStart = true;  // nothing read yet from this input: a byte-order mark may come
  // The first bytes of an input that began like a byte-order mark but were
  // none, given to the line before the backend is read again.
  int Held[3] = {};
  std::size_t HeldCount = 0, HeldTaken = 0;
};
LineConsoleRec LineConsole;

void Start_Input() {
  LineConsole.AtStart = true;
  LineConsole.HeldCount = LineConsole.HeldTaken = 0;
}

// Reads as far as the input matches the mark; bytes that turn out to be
// none of it are held for the line. An end or a failure met here comes
// again at the next read, as the backend gives it again.
void Skip_Byte_Order_Mark() {
  for (const char mark : ByteOrderMark) {
    const int byte = LineConsole.Backend->Read_Byte();
    if (byte < 0) return;
    LineConsole.Held[LineConsole.HeldCount++] = byte;
    if (byte != static_cast<unsigned char>(mark)) return;
  }
  LineConsole.HeldCount = 0;  // the whole mark: dropped
}

int Next_Byte() {
  if (LineConsole.AtStart) {
    LineConsole.AtStart = false;
    Skip_Byte_Order_Mark();
  }
  if (LineConsole.HeldTaken < LineConsole.HeldCount) {
    return LineConsole.Held[LineConsole.HeldTaken++];
  }
  return LineConsole.Backend->Read_Byte();
}

// False, and the line marked overlong, when it has no room for `ch`.
bool Keep_Byte(InputLineRec& line, char ch) {
  if (line.Length == MaxInputLine) {
    line.Overlong = true;
    return false;
  }
  line.Chars[line.Length++] = ch;
  return true;
}

InputLineRec Failed_Line() {
  InputLineRec line;
  const char* reason = LineConsole.Backend->Read_Failure();
  line.Failure = reason != nullptr ? reason : "read error";
  return line;
}

}  // namespace

void Lines_Use_Backend(LineBackend* backend) {
  LineConsole.Backend = backend;
  Start_Input();
}

const char* Lines_Open_Source(std::string_view name) {
  if (!LineConsole.Backend) return "no input";
  const char* reason = LineConsole.Backend->Open_Source(name);
  if (reason == nullptr && name != "-") Start_Input();
  return reason;
}

// A line that ends without LF at the end of the input still counts as a
// line; a CR that no LF follows is part of the line. Reading stops at the
// first character beyond the limit (a CR counts only once a character
// other than LF follows it).
InputLineRec Lines_Read() {
  InputLineRec line;
  if (!LineConsole.Backend) return line;
  bool pendingCr = false;
  for (;;) {
    const int byte = Next_Byte();
    if (byte == LineInputFailed) return Failed_Line();
    if (byte < 0) break;
    line.Got = true;
    if (byte == '\n') return line;
    if (pendingCr && !Keep_Byte(line, '\r')) return line;
    pendingCr = byte == '\r';
    if (!pendingCr && !Keep_Byte(line, static_cast<char>(byte))) return line;
  }
  if (pendingCr) Keep_Byte(line, '\r');
  return line;
}

// Lines that cannot reach their reader (a full disk, a broken device) are no
// dialogue and no summary: the program ends, saying why on standard error.
// Once the file is in place (the closing lines) the end says so, with 0.
void Write_Output(std::string_view text) {
  const char* failure = LineConsole.Backend->Write_Output(text);
  if (failure == nullptr) return;
  Lines_Report("vninstall: cannot write to standard output: " + std::string(failure) +
               (Pc.FileWritten ? "; VN.CFG is written" : "; nothing written"));
  End_Program(OutputFailedExit);
}

void Lines_Write(std::string_view text) {
  if (!LineConsole.Backend) return;
  std::string out(text);
  out += '\n';
  Write_Output(out);
}

void Lines_Prompt(std::string_view text) {
  if (LineConsole.Backend) Write_Output(text);
}

void Lines_Report(std::string_view text) {
  if (!LineConsole.Backend) return;
  std::string out(text);
  out += '\n';
  LineConsole.Backend->Write_Error(out);
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::string_view Lines_Character_At(std::string_view bytes, std::size_t at) {
  if (at == 0 || at > bytes.size()) return {};
  const std::string_view rest = bytes.substr(at - 1);
  return rest.substr(0, Lines_Character_Length(rest));
}

std::size_t Lines_Character_Length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 1;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 1 || bytes.size() < length) return 1;
  if (at(1) < low || at(1) > high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 1;
  }
  return length;
}

namespace {

// The code point of a whole UTF-8 sequence.
char32_t Code_Point(std::string_view character) {
  const auto at = [&character](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  if (character.size() == 1) return at(0);
  char32_t code = at(0) & (0x7F >> character.size());
  for (std::size_t i = 1; i < character.size(); ++i) code = (code << 6) | (at(i) & 0x3F);
  return code;
}

// Besides the controls, the characters that change how a message reads
// without being seen: the byte-order mark (zero-width no-break space) and
// the bidirectional marks, embeddings, overrides and isolates.
bool Shown_As_It_Is(std::string_view character) {
  const char32_t code = Code_Point(character);
  if (code < 0x80) return Is_Printable(static_cast<std::uint8_t>(code));
  if (character.size() == 1) return false;  // no UTF-8 character
  if (code <= 0x9F) return false;           // the C1 controls
  if (code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)) return false;
  if ((code >= 0x2066 && code <= 0x2069) || code == 0xFEFF) return false;
  return true;
}

}  // namespace

std::string Lines_Shown(std::string_view bytes) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::string_view character = bytes.substr(0, Lines_Character_Length(bytes));
    if (Shown_As_It_Is(character)) {
      shown += character;
    } else {
      for (const char ch : character) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        shown += "\\x";
        shown += Hex[byte >> 4];
        shown += Hex[byte & 15];
      }
    }
    bytes.remove_prefix(character.size());
  }
  return shown;
}
