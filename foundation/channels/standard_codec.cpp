/*
 * Turns EncodableValue trees into tagged little-endian bytes and back, and builds method calls and
 * reply envelopes from sequences of such values. Writer appends to a vector owned by the caller,
 * while Reader moves one position through a span; both recurse one depth step per nested list or
 * map. Padding is counted from the start of that vector or span, so a leading envelope byte counts
 * too and a message must be decoded from its first byte. Reads are bounds-checked before they
 * touch the data, and malformed input ends in CodecError.
 */
#include "foundation/channels/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zelk::channels {

namespace {

// These numbers are the wire format, shared by Writer and Reader, so changing one breaks
// communication with the other side. 5 is unassigned here and is rejected like any unknown tag.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// First byte of a reply. The values coincide with kNull and kTrue, but only position tells them
// apart: the envelope byte is read before any tag.
constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

// The unsigned type as wide as T, as std::bit_cast requires equal sizes. It lets floats and signed
// integers be shifted as plain bits.
template <typename T>
using Unsigned =
    std::conditional_t<sizeof(T) == 1, std::uint8_t,
                       std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                          std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// The vector may already hold bytes, such as the envelope kind; they count towards alignment.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : _out(out) {}

  void byte(std::uint8_t value) { _out.push_back(value); }

  // Emits the low byte first by shifting, so the output does not depend on the machine's byte
  // order. An int32 of 258 becomes 2, 1, 0, 0.
  template <typename T>
  void scalar(T value) {
    auto bits = std::bit_cast<Unsigned<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      _out.push_back(static_cast<std::uint8_t>(bits & 0xFFu));
      bits = static_cast<Unsigned<T>>(bits >> 8);
    }
  }

  // Sizes up to 253 take one byte, because 254 and 255 announce a wider field. A size of 254 is
  // thus written as 254, 254, 0.
  void size(std::size_t size) {
    if (size < 254) {
      byte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
      byte(254);
      scalar(static_cast<std::uint16_t>(size));
    } else if (size <= 0xFFFFFFFFu) {
      byte(255);
      scalar(static_cast<std::uint32_t>(size));
    } else {
      throw CodecError("value too large for the standard codec");
    }
  }

  // Pads with zeros up to the next multiple. A lone double has its tag at offset 0, gets seven
  // zeros and starts at 8; inside a success envelope the tag sits at 1 and six zeros follow.
  void align(std::size_t alignment) {
    while (_out.size() % alignment != 0) {
      _out.push_back(0);
    }
  }

  void bytes(const void* data, std::size_t count) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    _out.insert(_out.end(), first, first + count);
  }

  // The size counts elements, not bytes. Padding is written even for an empty list, and Reader
  // skips it in the same case, so the two must change together.
  template <typename T>
  void typedList(Tag tag, const std::vector<T>& list) {
    byte(tag);
    size(list.size());
    if constexpr (sizeof(T) > 1) {
      align(sizeof(T));
    }
    for (const T& item : list) {
      scalar(item);
    }
  }

  // The outermost value has depth 0, so depth 128 is still written and 129 throws. A throw can
  // leave a partial value in the vector, which the encode functions discard with their local.
  void write(const EncodableValue& value, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      throw CodecError("value nested too deeply");
    }
    std::visit(
        [this, depth](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            byte(kNull);
          } else if constexpr (std::is_same_v<T, bool>) {
            byte(v ? kTrue : kFalse);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            byte(kInt32);
            scalar(v);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            byte(kInt64);
            scalar(v);
          } else if constexpr (std::is_same_v<T, double>) {
            byte(kFloat64);
            // Of the single numbers only doubles are padded; int32 and int64 follow their tag
            // directly. Reader makes the same distinction.
            align(8);
            scalar(v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            byte(kString);
            // Length in bytes, not characters, with no terminator.
            size(v.size());
            bytes(v.data(), v.size());
          } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            typedList(kUint8List, v);
          } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
            typedList(kInt32List, v);
          } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
            typedList(kInt64List, v);
          } else if constexpr (std::is_same_v<T, std::vector<float>>) {
            typedList(kFloat32List, v);
          } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            typedList(kFloat64List, v);
          } else if constexpr (std::is_same_v<T, EncodableList>) {
            byte(kList);
            size(v.size());
            for (const auto& item : v) {
              write(item, depth + 1);
            }
          } else {
            // A new alternative in the variant stops compilation here instead of being written as
            // a map.
            static_assert(std::is_same_v<T, EncodableMap>);
            byte(kMap);
            size(v.size());
            for (const auto& [key, item] : v) {
              write(key, depth + 1);
              write(item, depth + 1);
            }
          }
        },
        value.variant());
  }

 private:
  std::vector<std::uint8_t>& _out;
};

// Views the message without owning it, so the bytes must outlive the reader.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : _data(data) {}

  [[nodiscard]] bool atEnd() const { return _position == _data.size(); }
  [[nodiscard]] std::size_t remaining() const { return _data.size() - _position; }

  std::uint8_t byte() {
    need(1);
    return _data[_position++];
  }

  template <typename T>
  T scalar() {
    need(sizeof(T));
    Unsigned<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      // The byte is widened before the shift, since shifting a promoted int by 32 or more would be
      // undefined for 64-bit values.
      bits = static_cast<Unsigned<T>>(bits | (static_cast<Unsigned<T>>(_data[_position + i]) << (8 * i)));
    }
    _position += sizeof(T);
    return std::bit_cast<T>(bits);
  }

  // Accepts wider forms than Writer would choose: 254, 5, 0 reads as 5.
  std::size_t size() {
    const std::uint8_t first = byte();
    if (first < 254) {
      return first;
    }
    if (first == 254) {
      return scalar<std::uint16_t>();
    }
    return scalar<std::uint32_t>();
  }

  void align(std::size_t alignment) {
    // The outer modulo turns a full step into none: at position 9 with alignment 8 the padding is
    // 7, at 16 it is 0. The skipped bytes are not inspected.
    const std::size_t padding = (alignment - _position % alignment) % alignment;
    need(padding);
    _position += padding;
  }

  // Mirrors Writer::typedList. The count is compared with the remaining bytes divided by the
  // element width, as a multiplication could overflow where size_t is 32 bits.
  template <typename T>
  std::vector<T> typedList() {
    const std::size_t count = size();
    if constexpr (sizeof(T) > 1) {
      align(sizeof(T));
    }
    // Checked before allocating: a forged count must not reserve gigabytes.
    if (count > remaining() / sizeof(T)) {
      throw CodecError("message truncated");
    }
    std::vector<T> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back(scalar<T>());
    }
    return list;
  }

  // Reads one tag and its payload, recursing for list items, map keys and map values. The depth
  // limit matches the writer's, so whatever was encoded can be decoded.
  EncodableValue value(int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      throw CodecError("message nested too deeply");
    }
    const std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return scalar<std::int32_t>();
      case kInt64:
        return scalar<std::int64_t>();
      case kFloat64:
        align(8);
        return scalar<double>();
      case kString: {
        const std::size_t length = size();
        need(length);
        std::string text(reinterpret_cast<const char*>(_data.data() + _position), length);
        _position += length;
        return text;
      }
      case kUint8List:
        return typedList<std::uint8_t>();
      case kInt32List:
        return typedList<std::int32_t>();
      case kInt64List:
        return typedList<std::int64_t>();
      case kFloat32List:
        return typedList<float>();
      case kFloat64List:
        return typedList<double>();
      case kList: {
        const std::size_t count = size();
        // Every element takes at least its tag byte.
        if (count > remaining()) {
          throw CodecError("message truncated");
        }
        EncodableList list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
          list.push_back(value(depth + 1));
        }
        return list;
      }
      case kMap: {
        const std::size_t count = size();
        // An entry needs at least two bytes, one tag for the key and one for the value.
        if (count > remaining() / 2) {
          throw CodecError("message truncated");
        }
        EncodableMap map;
        for (std::size_t i = 0; i < count; ++i) {
          // Key and value are read in separate statements because function arguments have no fixed
          // evaluation order, and the key comes first on the wire.
          EncodableValue key = value(depth + 1);
          EncodableValue item = value(depth + 1);
          // When a key repeats, the later value wins.
          map.insert_or_assign(std::move(key), std::move(item));
        }
        return map;
      }
      default:
        throw CodecError("unknown type tag " + std::to_string(tag));
    }
  }

 private:
  void need(std::size_t count) const {
    // Comparing with what is left avoids the overflow that adding the count to the position could
    // cause. The position never passes the end, so remaining() cannot wrap.
    if (count > remaining()) {
      throw CodecError("message truncated");
    }
  }

  std::span<const std::uint8_t> _data;
  std::size_t _position = 0;
};

// Reads the last value of a message. Callers that expect several values take the earlier ones with
// value(0) first.
EncodableValue decodeWhole(Reader& reader) {
  EncodableValue value = reader.value(0);
  if (!reader.atEnd()) {
    throw CodecError("trailing bytes after the value");
  }
  return value;
}

}  // namespace

std::vector<std::uint8_t> StandardMessageCodec::encode(const EncodableValue& value) {
  std::vector<std::uint8_t> out;
  Writer(out).write(value, 0);
  return out;
}

EncodableValue StandardMessageCodec::decode(std::span<const std::uint8_t> message) {
  if (message.empty()) {
    return {};
  }
  Reader reader(message);
  return decodeWhole(reader);
}

std::vector<std::uint8_t> StandardMethodCodec::encodeMethodCall(const std::string& method,
                                                                const EncodableValue& arguments) {
  std::vector<std::uint8_t> out;
  // One writer serves both values, so the arguments are aligned from the start of the call. For
  // "echo" with a double, the name fills 6 bytes, the tag is byte 6, one zero follows and the
  // number starts at 8.
  Writer writer(out);
  writer.write(EncodableValue(method), 0);
  writer.write(arguments, 0);
  return out;
}

DecodedMethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> message) {
  Reader reader(message);
  EncodableValue name = reader.value(0);
  // Null when the first value is not a string. An empty message fails earlier, on reading the tag.
  auto* method = name.getIf<std::string>();
  if (method == nullptr) {
    throw CodecError("method call without a method name");
  }
  EncodableValue arguments = decodeWhole(reader);
  return {std::move(*method), std::move(arguments)};
}

std::vector<std::uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
  std::vector<std::uint8_t> out{kSuccessEnvelope};
  Writer(out).write(result, 0);
  return out;
}

std::vector<std::uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                                   const std::optional<std::string>& message,
                                                                   const EncodableValue& details) {
  std::vector<std::uint8_t> out{kErrorEnvelope};
  Writer writer(out);
  writer.write(EncodableValue(code), 0);
  // A missing message is written as null, so code, message and details keep their places.
  writer.write(message ? EncodableValue(*message) : EncodableValue(), 0);
  writer.write(details, 0);
  return out;
}

Envelope StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> envelope) {
  Reader reader(envelope);
  // Throws on an empty reply, so callers must handle "no handler" before decoding.
  const std::uint8_t kind = reader.byte();
  if (kind == kSuccessEnvelope) {
    return decodeWhole(reader);
  }
  if (kind != kErrorEnvelope) {
    throw CodecError("unknown envelope kind " + std::to_string(kind));
  }
  EncodableValue code = reader.value(0);
  EncodableValue message = reader.value(0);
  EncodableValue details = decodeWhole(reader);
  auto* codeText = code.getIf<std::string>();
  // The code must be text and the message text or null, while details may be any value. A null
  // message leaves the optional empty.
  if (codeText == nullptr || !(message.isNull() || message.is<std::string>())) {
    throw CodecError("malformed error envelope");
  }
  ErrorEnvelope error{std::move(*codeText), std::nullopt, std::move(details)};
  if (auto* text = message.getIf<std::string>()) {
    error.message = std::move(*text);
  }
  return error;
}

}  // namespace zelk::channels
