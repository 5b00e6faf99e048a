// Whether a field takes a key: the allowed set first, then, for a typed
// character, the picture position under the cursor and both sets.
#pragma once

#include <cstdint>

struct FieldRec;

bool Key_Allowed(const FieldRec& field, std::uint8_t key);

enum class AcceptKind : std::uint8_t { Accept, Ignore, Refuse };
struct AcceptRec {
  AcceptKind Kind = AcceptKind::Refuse;
  char Char = 0;  // the character to enter, when accepted
};
AcceptRec Accept_Char(const FieldRec& field, std::uint8_t key);
