// Binding a field to the caller's text variable through a picture, the
// field's two character sets, and the rules by which text moves between the
// variable, the edit text and the screen.
//
// Picture language: "#" takes "-", ".", "0".."9", "E", "e"; "@" takes the
// blank, ",", ".", ":", ";" and the letters; "*" takes codes 32..126; "!"
// takes codes 32..126 and upper-cases a typed letter. Every other picture
// character is a literal, shown as it stands and stepped over by the cursor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "text/fixed_string.h"

struct FieldRec;

// A set of the 256 character codes, one bit each (32 bytes).
struct CharSet {
  std::uint8_t Bits[32] = {};
  bool operator==(const CharSet&) const = default;
};

// The set that holds code 0 alone: no restriction.
inline constexpr CharSet OpenSet = {{1}};

bool In_Set(const CharSet& set, std::uint8_t code);
void Include_Code(CharSet& set, std::uint8_t code);
void Include_Range(CharSet& set, std::uint8_t first, std::uint8_t last);
CharSet Set_Of(std::initializer_list<std::uint8_t> codes);
CharSet Set_Of_Chars(std::string_view chars);
bool Is_Open_Set(const CharSet& set);

// Option word bit: the first character typed after entering the field
// replaces the old text.
constexpr std::uint16_t OptionEraseOnType = 8;

void Bind_Text_Field(std::uint8_t id, Text255& var, std::string_view picture);
void Set_Field_Options(std::uint8_t id, std::uint16_t flags, const CharSet& allowedSet,
                       const CharSet& forbiddenSet);
// What binding and the options give one field record, whether it is on a
// form or not: the picture with its width, and the option and the sets.
void Give_Picture(FieldRec& field, std::string_view picture);
void Give_Options(FieldRec& field, std::uint16_t flags, const CharSet& allowedSet,
                  const CharSet& forbiddenSet);

bool Is_Format_Char(char ch);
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
void Load_Field(FieldRec& field);
void Store_Field(FieldRec& field);
bool Key_Allowed(const FieldRec& field, std::uint8_t key);

enum class AcceptKind : std::uint8_t { Accept, Ignore, Refuse };
struct AcceptRec {
  AcceptKind Kind = AcceptKind::Refuse;
  char Char = 0;  // the character to enter, when accepted
};
AcceptRec Accept_Char(const FieldRec& field, std::uint8_t key);
