// A length-prefixed text with a fixed capacity, as the system's texts are:
// at most Capacity characters (Capacity <= 255); an assignment keeps what fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t Capacity>
struct FixedString {
  static_assert(Capacity >= 1 && Capacity <= 255, "texts hold at most 255 characters");

  std::uint8_t Length = 0;
  char Chars[Capacity] = {};

  FixedString() = default;
  FixedString(std::string_view text) { Assign(text); }
  FixedString(const char* text) { Assign(std::string_view(text)); }
  template <std::size_t Other>
  FixedString(const FixedString<Other>& other) {
    Assign(other.View());
  }

  FixedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  FixedString& operator=(const char* text) { return *this = std::string_view(text); }
  template <std::size_t Other>
  FixedString& operator=(const FixedString<Other>& other) {
    Assign(other.View());
    return *this;
  }

  static constexpr std::size_t Max() { return Capacity; }
  std::size_t Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  std::string_view View() const { return std::string_view(Chars, Length); }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }

  // 1-based access as the system counts positions; out of range reads give 0.
  char At(std::size_t pos) const { return pos >= 1 && pos <= Length ? Chars[pos - 1] : '\0'; }

  // Inserts ch before 1-based position pos (pos = Size()+1 appends). A full
  // text or a position outside 1..Size()+1 changes nothing; returns whether it inserted.
  bool Insert(std::size_t pos, char ch) {
    if (Length >= Capacity || pos < 1 || pos > std::size_t(Length) + 1) return false;
    for (std::size_t i = Length; i >= pos; --i) Chars[i] = Chars[i - 1];
    Chars[pos - 1] = ch;
    ++Length;
    return true;
  }

  // Deletes the character at 1-based position pos; outside 1..Size() nothing happens.
  bool Delete(std::size_t pos) {
    if (pos < 1 || pos > Length) return false;
    for (std::size_t i = pos; i < Length; ++i) Chars[i - 1] = Chars[i];
    --Length;
    return true;
  }

  // Insert at the end without the shifting loop: texts are built this way.
  bool Append(char ch) {
    if (Length >= Capacity) return false;
    Chars[Length++] = ch;
    return true;
  }
  void Clear() { Length = 0; }

  friend bool operator==(const FixedString& a, std::string_view b) { return a.View() == b; }
  template <std::size_t Other>
  friend bool operator==(const FixedString& a, const FixedString<Other>& b) {
    return a.View() == b.View();
  }

 private:
  void Assign(std::string_view text) {
    const std::size_t keep = text.size() < Capacity ? text.size() : Capacity;
    for (std::size_t i = 0; i < keep; ++i) Chars[i] = text[i];
    Length = static_cast<std::uint8_t>(keep);
  }
};

// The system's general text: at most 255 characters.
using Text255 = FixedString<255>;
// A field's edit text and the writer's local copies: at most 80 characters.
using Text80 = FixedString<80>;
