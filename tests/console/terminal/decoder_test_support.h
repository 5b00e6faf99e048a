// Feeding the terminal input decoder in the tests of its files: the events
// it gives as short texts, the whole stream at once or cut into reads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"
#include "tests/support/input_event_text.h"

namespace vn_test {

inline std::vector<std::string> Describe(const std::vector<InputEventRec>& events) {
  std::vector<std::string> texts;
  for (const InputEventRec& event : events) texts.push_back(Describe(event));
  return texts;
}

inline std::string Key(int ch, int scan) {
  return "key " + std::to_string(ch) + "/" + std::to_string(scan);
}
inline std::string Ext(int scan) { return Key(0, scan); }

using Keys = std::vector<std::string>;

inline void Feed(InputDecoderRec& decoder, const std::string& bytes,
                 std::vector<InputEventRec>& out) {
  Decoder_Feed(decoder, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
}

// The whole stream in one read, then the wait running out if something is
// left pending.
inline Keys Decode(const std::string& bytes) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, bytes, out);
  if (Decoder_Wait_Ms(decoder) >= 0) Decoder_Expire(decoder, out);
  return Describe(out);
}

// The same stream in reads of the given sizes (the rest in a last read).
inline Keys Decode_In_Pieces(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    if (at >= bytes.size()) break;
    size = std::min(size, bytes.size() - at);
    Feed(decoder, bytes.substr(at, size), out);
    at += size;
  }
  Feed(decoder, bytes.substr(at), out);
  if (Decoder_Wait_Ms(decoder) >= 0) Decoder_Expire(decoder, out);
  return Describe(out);
}

// Cutting the stream in two at every byte, and feeding it byte by byte, gives
// what the whole stream gives.
inline void Expect_Same_At_Every_Cut(const std::string& bytes, const Keys& expected,
                                     const std::string& label) {
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    ASSERT_EQ(Decode_In_Pieces(bytes, {cut}), expected) << label << ", cut at byte " << cut;
  }
  ASSERT_EQ(Decode_In_Pieces(bytes, std::vector<std::size_t>(bytes.size(), 1)), expected)
      << label << ", byte by byte";
}

}  // namespace vn_test
