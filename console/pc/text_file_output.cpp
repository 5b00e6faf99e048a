// Text output to one file through the PC's buffer of FileBufferSize bytes;
// the system's file layer replaces the file (pc_files.h).
#include "console/pc/console_backend.h"
#include "console/pc/pc_files.h"
#include "console/public/pc_console.h"

namespace {

struct FileOutputRec {
  bool Open = false;
  unsigned char Buffer[FileBufferSize] = {};
  std::size_t Count = 0;
};
FileOutputRec Output;

// The buffer to the new content. A failure ends the program with the file
// given up, so the output counts as closed until the write is done.
void Flush_Buffer(const char* where) {
  Output.Open = false;
  Host_File_Write(Output.Buffer, Output.Count, where);
  Output.Count = 0;
  Output.Open = true;
}

}  // namespace

void Text_File_Reset() {
  Host_File_Abandon();
  Output = FileOutputRec{};
}

void File_Create_Text(std::string_view name) {
  Output = FileOutputRec{};
  Host_File_Create(name);
  Output.Open = true;
}

void File_Write_Text(std::string_view text) {
  if (!Output.Open) return;
  for (const char ch : text) {
    if (Output.Count == FileBufferSize) Flush_Buffer("File_Write_Text");
    Output.Buffer[Output.Count++] = static_cast<unsigned char>(ch);
  }
}

void File_Write_Line_End() { File_Write_Text("\r\n"); }

void File_Close() {
  static constexpr const char* where = "File_Close";
  if (!Output.Open) return;
  Flush_Buffer(where);
  Output.Open = false;
  Host_File_Commit(where);
  Pc.FileWritten = true;
}
