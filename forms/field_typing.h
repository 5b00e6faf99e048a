// A whole text typed into a field that is not on any screen, key by key, by
// the rules a form applies to the same keys: the field's Allowed set, its
// picture (with its upper-casing), its Forbidden set, its width, and the
// erase-on-type option. The ways of answering without a form use it, so an
// answer is taken exactly as typing it into the form would take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forms/tables_fields.h"

enum class TypingKind : std::uint8_t {
  Taken,    // every key was taken or, like a blank in a path, silently ignored
  Refused,  // a key the form would refuse with a beep
  Full,     // a key that found the field full
};

struct TypingRec {
  TypingKind Kind = TypingKind::Taken;
  Text80 Text;               // the field's text afterwards (when taken)
  std::size_t Accepted = 0;  // keys that entered a character
  std::size_t At = 0;        // the key (from 1) that was refused or found the field full
};

// A field with a picture, options and sets, holding `text` with the cursor
// after it, as binding it to a variable holding `text` leaves it.
FieldRec Unplaced_Field(std::string_view picture, std::uint16_t flags, const CharSet& allowed,
                        const CharSet& forbidden, std::string_view text);
// Types `keys` into the field just entered (so erase-on-type applies to the
// first character entered). The field itself is not changed.
TypingRec Type_Into_Field(const FieldRec& field, std::string_view keys);
