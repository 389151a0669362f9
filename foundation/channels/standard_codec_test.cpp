/*
 * Checks the binary message and method codecs from three sides. Sample values go through encode
 * and decode and must come back equal; fixed byte sequences pin the wire form in both directions;
 * damaged input must end in CodecError. The parameterized fixtures hold no state, so each test
 * works from its table entry alone. The round-trip table also supplies the valid messages that the
 * random corruption test damages.
 */
#include "foundation/channels/standard_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace zelk::channels {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct RoundTripCase {
  // Becomes part of the test name, so it must be unique in its table and use only letters, digits
  // and underscores.
  const char* name;
  EncodableValue value;
};

// Wraps a string in the given number of one-element lists: depth 0 gives the bare "leaf", depth 2
// gives [["leaf"]].
EncodableValue deepList(int depth) {
  EncodableValue value = "leaf";
  for (int i = 0; i < depth; ++i) {
    value = EncodableList{value};
  }
  return value;
}

// The lengths 253, 254, 65535 and 65536 sit on both sides of the points where the size prefix
// grows from one byte to three and then to five. NaN is left to a test of its own, since it needs
// more than an equality check. The corruption test looks up two of these entries by name.
std::vector<RoundTripCase> roundTripCases() {
  return {
      {"null", EncodableValue()},
      {"true", true},
      {"false", false},
      {"int32_min", std::numeric_limits<std::int32_t>::min()},
      {"int32_max", std::numeric_limits<std::int32_t>::max()},
      {"int64_min", std::numeric_limits<std::int64_t>::min()},
      {"int64_small", std::int64_t{7}},
      {"double", 3.141592653589793},
      {"double_negative_zero", -0.0},
      {"double_infinity", std::numeric_limits<double>::infinity()},
      {"empty_string", ""},
      {"utf8_string", "Привет, мир ✓"},
      {"string_253", std::string(253, 'a')},
      {"string_254", std::string(254, 'b')},
      {"string_65535", std::string(65535, 'c')},
      {"string_65536", std::string(65536, 'd')},
      {"uint8_list", std::vector<std::uint8_t>{0, 1, 127, 255}},
      {"uint8_list_empty", std::vector<std::uint8_t>{}},
      {"int32_list", std::vector<std::int32_t>{-1, 0, 1, std::numeric_limits<std::int32_t>::max()}},
      {"int64_list", std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0, 42}},
      {"float32_list", std::vector<float>{1.5f, -2.25f, 0.0f}},
      {"float64_list", std::vector<double>{1e300, -1e-300, 0.5}},
      {"float64_list_254", std::vector<double>(254, 2.0)},
      {"list_empty", EncodableList{}},
      {"list_mixed", EncodableList{EncodableValue(), true, 1, std::int64_t{2}, 3.0, "four"}},
      {"list_253", EncodableList(253, EncodableValue(1))},
      {"list_254", EncodableList(254, EncodableValue(true))},
      {"list_65536", EncodableList(65536, EncodableValue())},
      {"map_empty", EncodableMap{}},
      {"map_text_keys",
       EncodableMap{{"enabled", true},
                    {"allowlist", EncodableMap{{"domains", EncodableList{"a.example", "localhost"}}}}}},
      {"map_mixed_keys", EncodableMap{{1, "one"}, {"two", 2}, {EncodableValue(), false}, {EncodableList{1, 2}, 3.5}}},
      // Each typed list after an odd-length string must be padded to its width.
      {"alignment_after_odd_offsets",
       EncodableList{"x", 1.25, "yz", std::vector<std::int32_t>{7, 8}, "abc", std::vector<std::int64_t>{9}, "q",
                     std::vector<float>{0.5f}, "rs", std::vector<double>{0.25, 0.75}, true, 2.5}},
      {"nested_deep_allowed", deepList(StandardMessageCodec::kMaxDepth)},
  };
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesToTheSameValue) {
  const auto& value = GetParam().value;
  const Bytes encoded = StandardMessageCodec::encode(value);
  EXPECT_EQ(StandardMessageCodec::decode(encoded), value);
}

// Wrapping moves the value away from offset 0, so its padding changes. A float64 tag lands at
// offset 1 in a success envelope and takes six padding bytes; after the method name "m" it lands
// at offset 3 and takes four.
TEST_P(RoundTrip, SurvivesASuccessEnvelopeAndAMethodCall) {
  const auto& value = GetParam().value;
  const auto envelope = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(value));
  // Stops the test here on an error envelope; std::get below would otherwise throw.
  ASSERT_TRUE(std::holds_alternative<EncodableValue>(envelope));
  EXPECT_EQ(std::get<EncodableValue>(envelope), value);

  const auto call = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall("m", value));
  EXPECT_EQ(call, (DecodedMethodCall{"m", value}));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct BytesCase {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

class ExactBytes : public ::testing::TestWithParam<BytesCase> {};

// Each direction is compared with fixed bytes, because an encoder and decoder that share the same
// mistake would still pass a round trip.
TEST_P(ExactBytes, EncodesAndDecodesTheWireForm) {
  EXPECT_EQ(StandardMessageCodec::encode(GetParam().value), GetParam().bytes);
  EXPECT_EQ(StandardMessageCodec::decode(GetParam().bytes), GetParam().value);
}

// Builds the expected bytes of a long string: tag 7, the size prefix given by the caller, then the
// characters. The prefix is passed in, not computed, so the test does not repeat the codec's own
// size logic. For length 254 the prefix {254, 254, 0} gives 1 + 3 + 254 = 258 bytes.
Bytes sizedString(std::size_t length, Bytes prefix) {
  // Braces make one byte of value 7; parentheses would make seven zero bytes.
  Bytes out{7};
  out.insert(out.end(), prefix.begin(), prefix.end());
  out.insert(out.end(), length, 'z');
  return out;
}

// Numbers are little-endian. Sizes below 254 take one byte, sizes up to 65535 follow a 254 marker
// as two bytes, and larger ones follow a 255 marker as four, so 65536 is 255, 0, 0, 1, 0. Scalar
// integers follow their tag directly, while float64 values and the wider typed lists are
// zero-padded to their element width from the message start. After "ab" the float64 tag is at
// offset 6 and needs one padding byte; after "abc" it is at 7 and needs none. An empty float64
// list is padded too.
INSTANTIATE_TEST_SUITE_P(
    Wire, ExactBytes,
    ::testing::Values(BytesCase{"null", EncodableValue(), {0}}, BytesCase{"true", true, {1}},
                      BytesCase{"false", false, {2}}, BytesCase{"int32", std::int32_t{0x01020304}, {3, 4, 3, 2, 1}},
                      BytesCase{"int32_negative", std::int32_t{-2}, {3, 0xFE, 0xFF, 0xFF, 0xFF}},
                      BytesCase{"int64", std::int64_t{1}, {4, 1, 0, 0, 0, 0, 0, 0, 0}},
                      BytesCase{"float64_aligned_to_8", 1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
                      BytesCase{"string", "hi", {7, 2, 'h', 'i'}},
                      BytesCase{"uint8_list", std::vector<std::uint8_t>{1, 2}, {8, 2, 1, 2}},
                      BytesCase{"int32_list_aligned_to_4", std::vector<std::int32_t>{1}, {9, 1, 0, 0, 1, 0, 0, 0}},
                      BytesCase{"int64_list_aligned_to_8",
                                std::vector<std::int64_t>{-1},
                                {10, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      BytesCase{"float32_list_aligned_to_4", std::vector<float>{1.0f}, {14, 1, 0, 0, 0, 0, 0x80, 0x3F}},
                      BytesCase{"float64_list", std::vector<double>{}, {11, 0, 0, 0, 0, 0, 0, 0}},
                      BytesCase{"list", EncodableList{1, "a"}, {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
                      BytesCase{"map", EncodableMap{{"k", false}}, {13, 1, 7, 1, 'k', 2}},
                      BytesCase{"float64_inside_list_after_odd_offset",
                                EncodableList{"ab", 2.0},
                                {12, 2, 7, 2, 'a', 'b', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
                      BytesCase{"float64_needing_no_padding",
                                EncodableList{"abc", 2.0},
                                {12, 2, 7, 3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0, 0x40}},
                      BytesCase{"size_253_in_one_byte", std::string(253, 'z'), sizedString(253, {253})},
                      BytesCase{"size_254_as_uint16", std::string(254, 'z'), sizedString(254, {254, 254, 0})},
                      BytesCase{"size_65535_as_uint16", std::string(65535, 'z'), sizedString(65535, {254, 0xFF, 0xFF})},
                      BytesCase{"size_65536_as_uint32", std::string(65536, 'z'),
                                sizedString(65536, {255, 0, 0, 1, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MethodCodec, EncodesCallsAndEnvelopesAsOnTheWire) {
  // A call is two values back to back with no outer list: the name as a string, then the
  // arguments.
  EXPECT_EQ(StandardMethodCodec::encodeMethodCall("go", true), (Bytes{7, 2, 'g', 'o', 1}));
  EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(std::int32_t{5}), (Bytes{0, 3, 5, 0, 0, 0}));
  // The float64 aligns to 8 counted from the envelope byte.
  EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(0.0), (Bytes{0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A missing message and omitted details are both written as null (0), so an error envelope still
  // carries three values after its leading 1.
  EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("E", std::nullopt), (Bytes{1, 7, 1, 'E', 0, 0}));
  EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("E", "m", 1), (Bytes{1, 7, 1, 'E', 7, 1, 'm', 3, 1, 0, 0, 0}));
}

// An empty message and an absent one must stay distinct: "" comes back as an empty string, a null
// on the wire as std::nullopt.
TEST(MethodCodec, DecodesErrorEnvelopes) {
  const auto withMessage = StandardMethodCodec::decodeEnvelope(
      StandardMethodCodec::encodeErrorEnvelope("KILL_SWITCH_FAILED", "", EncodableMap{{"n", 1}}));
  EXPECT_EQ(std::get<ErrorEnvelope>(withMessage), (ErrorEnvelope{"KILL_SWITCH_FAILED", "", EncodableMap{{"n", 1}}}));

  const auto nullMessage = StandardMethodCodec::decodeEnvelope(Bytes{1, 7, 1, 'E', 0, 0});
  EXPECT_EQ(std::get<ErrorEnvelope>(nullMessage), (ErrorEnvelope{"E", std::nullopt, {}}));
}

// No bytes at all decode to null here, whereas an empty method call or envelope is an error.
TEST(MessageCodec, EmptyMessageIsNull) { EXPECT_TRUE(StandardMessageCodec::decode(Bytes{}).isNull()); }

// NaN differs from itself under IEEE comparison, so EncodableValue needs its own rule for equality
// and for map keys. Without one, the decoded value would not equal its source and a NaN key could
// not be found again.
TEST(MessageCodec, NanSurvivesAndKeysAMap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(nan));
  EXPECT_TRUE(std::isnan(decoded.get<double>()));
  EXPECT_EQ(decoded, EncodableValue(nan));

  EncodableMap map{{nan, 1}, {1.0, 2}};
  // Must overwrite the NaN entry made above, leaving two keys rather than three.
  map[nan] = 3;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map[nan], EncodableValue(3));
}

TEST(MessageCodec, RefusesNestingBeyondTheLimit) {
  // One level more than the deepest list in the round-trip table, so together they fix the limit
  // exactly.
  EXPECT_THROW((void)StandardMessageCodec::encode(deepList(StandardMessageCodec::kMaxDepth + 1)), CodecError);
  // Parentheses give 100000 bytes of value 12, the list tag. The loop turns each second byte into
  // a count of 1, which makes 50000 nested one-element lists, the innermost lacking its element.
  Bytes nested(100000, 12);
  for (std::size_t i = 1; i < nested.size(); i += 2) {
    nested[i] = 1;
  }
  EXPECT_THROW((void)StandardMessageCodec::decode(nested), CodecError);
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRejected) { EXPECT_THROW((void)StandardMessageCodec::decode(GetParam().bytes), CodecError); }

// Most cases promise more than they hold: {3, 1, 2} has two of an int32's four bytes, and {12, 2,
// 0} has one of two elements. The int64 list claims 0x0FFFFFFF elements, about 2 GB, in a message
// of eight bytes. Only CodecError counts as a pass, so a failed allocation for such a claim would
// fail the case. {0, 0} is a complete null followed by a byte that belongs to nothing.
INSTANTIATE_TEST_SUITE_P(
    Messages, Malformed,
    ::testing::Values(MalformedCase{"unknown_tag", {5}}, MalformedCase{"tag_15", {15}},
                      MalformedCase{"short_int32", {3, 1, 2}}, MalformedCase{"short_int64", {4, 1, 2, 3, 4, 5, 6, 7}},
                      MalformedCase{"float64_missing_padding", {6, 0, 0}},
                      MalformedCase{"string_longer_than_message", {7, 5, 'a'}},
                      MalformedCase{"size_uint16_cut", {7, 254, 1}},
                      MalformedCase{"size_uint32_huge", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF}},
                      MalformedCase{"int64_list_huge_count", {10, 255, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0}},
                      MalformedCase{"list_huge_count", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
                      MalformedCase{"map_missing_value", {13, 1, 0}}, MalformedCase{"trailing_bytes", {0, 0}},
                      MalformedCase{"list_element_cut", {12, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MethodCodec, RejectsMalformedCallsAndEnvelopes) {
  EXPECT_THROW((void)StandardMethodCodec::decodeMethodCall(Bytes{}), CodecError);
  EXPECT_THROW((void)StandardMethodCodec::decodeMethodCall(Bytes{3, 1, 0, 0, 0, 0}), CodecError);  // name not text
  EXPECT_THROW((void)StandardMethodCodec::decodeMethodCall(Bytes{7, 1, 'm'}), CodecError);         // no arguments
  EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(Bytes{}), CodecError);
  // The first byte must be 0 for success or 1 for an error; 2 is neither.
  EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(Bytes{2, 0}), CodecError);
  EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(Bytes{1, 3, 1, 0, 0, 0, 0, 0}), CodecError);  // code not text
  EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(Bytes{1, 7, 1, 'E', 1, 0}), CodecError);      // message a bool
  EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(Bytes{1, 7, 1, 'E', 0}), CodecError);  // details missing
}

// Random corruptions of valid messages: every outcome is a value or CodecError.
TEST(MessageCodec, SurvivesRandomCorruption) {
  // A fixed seed makes each run produce the same corruptions, so a failing round can be repeated.
  std::mt19937 random(20261215);
  const auto cases = roundTripCases();
  // Encodes a table entry found by its name; renaming one of the two entries used below must be
  // matched here.
  const auto named = [&cases](std::string_view name) {
    return StandardMessageCodec::encode(
        std::find_if(cases.begin(), cases.end(), [name](const auto& c) { return c.name == name; })->value);
  };
  const Bytes seed = named("map_text_keys");
  const Bytes mixed = named("alignment_after_odd_offsets");
  for (int round = 0; round < 20000; ++round) {
    // Starts from a fresh copy, so damage does not build up between rounds.
    Bytes bytes = (round % 2 == 0) ? seed : mixed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // Needs a non-empty buffer, since the modulus is its size; the refill at the end of the loop
      // body keeps that true.
      const auto at = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:
          // Cuts the message to its first bytes, and to nothing when the position is 0.
          bytes.resize(at);
          break;
        default:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
          break;
      }
      if (bytes.empty()) {
        bytes.push_back(0);
      }
    }
    // Decoded values are ignored. An exception of another type would leave the loop and fail the
    // test.
    try {
      (void)StandardMessageCodec::decode(bytes);
      (void)StandardMethodCodec::decodeEnvelope(bytes);
    } catch (const CodecError&) {
    }
  }
}

}  // namespace
}  // namespace zelk::channels
