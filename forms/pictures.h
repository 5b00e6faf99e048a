// Pictures: the mask that says what each position of a field takes.
//
// Picture language: "#" takes "-", ".", "0".."9", "E", "e"; "@" takes the
// blank, ",", ".", ":", ";" and the letters; "*" takes codes 32..126; "!"
// takes codes 32..126 and upper-cases a typed letter. Every other picture
// character is a literal, shown as it stands and stepped over by the cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/fixed_string.h"

struct FieldRec;

bool Is_Format_Char(char ch);
// Whether the picture character `picture` takes `ch` at its position; a
// literal takes nothing.
bool Position_Takes(char picture, char ch);
std::uint8_t Count_Format(std::string_view picture);
// The most characters the field's text can take by typing: its Width, but
// never more than the 80 an edit text holds.
std::uint8_t Field_Capacity(const FieldRec& field);
// The place (from 1) in the picture of format position k; 0 when the picture
// has fewer than k format positions.
std::uint8_t Format_Place(const FieldRec& field, std::uint8_t k);
// The screen column of format position k.
std::uint8_t Format_Column(const FieldRec& field, std::uint8_t k);
void Cursor_To_End(FieldRec& field);
Text255 Merge_Picture(std::string_view editText, std::string_view picture, char emptyMark);
