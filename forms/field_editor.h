// The field editor: typing, cursor movement, deleting and clearing inside the
// current field of the active table, the insert/overwrite mode, and the
// erase-all command with its yes/no question.
//
// For text typed into a field (L its length) the editor keeps:
//   L <= Width (and <= 80);  1 <= CursorPos <= Width;  CursorPos <= L + 1;
//   CursorCol is the screen column of format position CursorPos.
#pragma once

#include <cstdint>

struct FieldRec;

constexpr const char* EraseAllQuestion = "Erase all entries!  Are you sure? (Y/N)";

void Type_Char(std::uint8_t key);
// Inserts ch at the field's cursor and steps the cursor on, as typing in
// insert mode does; false, and nothing changed, when the field is full.
bool Insert_Into_Field(FieldRec& field, char ch);
void Insert_Char(char ch);
void Overwrite_Char(char ch);
void Delete_Left();
void Delete_Char();
void Cursor_Left();
void Cursor_Right();
void Cursor_Home();
void Toggle_Insert();
void Clear_Field(std::uint8_t n);
void Erase_All_Entries();
