// Binding a field to the caller's text variable through a picture, the
// field's options and character sets, and the moves of its text between the
// variable and the edit text.
#pragma once

#include <cstdint>
#include <string_view>

#include "forms/char_sets.h"
#include "text/fixed_string.h"

struct FieldRec;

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

void Load_Field(FieldRec& field);
void Store_Field(FieldRec& field);
