/*
 * Reads one line of text into a flat map from keys to scalar values, and writes strings and bytes
 * back out as JSON literals and hex. A parser serves a single call: its methods move one shared
 * position forward through the text, and the first that cannot go on records the reason and
 * column, after which the failure passes up as nullopt. Nested objects and arrays are refused,
 * because no branch for a value starts with a brace or bracket.
 */
#include "platform/hid/jsonl.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/utf8.h"

namespace vantor::platform::hid {
namespace {

// Holds a view, not a copy, so the text must outlive the parser. The position never moves back, so
// one instance parses once.
class Parser {
 public:
  Parser(std::string_view text, std::string* error) : s_(text), error_(error) {}

  // The empty object is settled before the loop. After a comma the loop insists on another key, so
  // {"a":1,} fails with "expected a string".
  std::optional<JsonObject> Object() {
    JsonObject obj;
    Space();
    if (!Eat('{')) return Fail("expected '{'");
    Space();
    if (Eat('}')) return Finish(std::move(obj));
    for (;;) {
      Space();
      std::string key;
      if (!String(key)) return std::nullopt;
      Space();
      if (!Eat(':')) return Fail("expected ':' after key \"" + key + "\"");
      Space();
      JsonValue value;
      if (!Value(value)) return std::nullopt;
      // Tested before the moves below empty the key. The value is already read by then, so
      // {"a":1,"a":2} is reported at column 13, just after the 2.
      if (obj.count(key)) return Fail("duplicate key \"" + key + "\"");
      obj.emplace(std::move(key), std::move(value));
      Space();
      if (Eat('}')) return Finish(std::move(obj));
      if (!Eat(',')) return Fail("expected ',' or '}'");
    }
  }

 private:
  std::optional<JsonObject> Finish(JsonObject obj) {
    Space();
    if (pos_ != s_.size()) return Fail("unexpected text after the object");
    return obj;
  }

  // Keeps text already in the error string, so the caller must pass an empty one to get a reason;
  // null is allowed. Columns count bytes from 1. Methods returning bool call this through the
  // comma operator and then yield false.
  std::nullopt_t Fail(const std::string& why) {
    if (error_ && error_->empty()) *error_ = why + " at column " + std::to_string(pos_ + 1);
    return std::nullopt;
  }

  // A line feed is not skipped, so the caller must split lines first; the '\r' left over from a
  // CRLF ending is.
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  bool Eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word: "trueish" leaves "ish" behind, which the caller then
  // refuses as neither ',' nor '}'.
  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Expects a freshly made value: null and false rely on the defaults for the fields they do not
  // set.
  bool Value(JsonValue& v) {
    if (pos_ >= s_.size()) return (Fail("missing value"), false);
    const char c = s_[pos_];
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      return String(v.string);
    }
    if (Literal("true")) {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = JsonValue::Kind::kBool;
      return true;
    }
    if (Literal("null")) return true;
    if (c == '-' || (c >= '0' && c <= '9')) return Number(v);
    return (Fail("unexpected character in a value"), false);
  }

  bool Number(JsonValue& v) {
    const std::size_t start = pos_;
    if (Eat('-')) {
    }
    // Gathers loosely and leaves the grammar to strtod, which must use up the whole run: "1-2"
    // stops after the 1 and is malformed. "inf" and hex forms never get that far.
    while (pos_ < s_.size() &&
           ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' || s_[pos_] == 'e' ||
            s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-'))
      ++pos_;
    // strtod needs a terminating NUL, which the view does not have.
    const std::string text(s_.substr(start, pos_ - start));
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // An overflow such as 1e999 comes back as infinity and is refused here.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(d))
      return (Fail("malformed number"), false);
    v.kind = JsonValue::Kind::kNumber;
    v.number = d;
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits reach 0xFFFF at most, so three bytes suffice. For example, 0xE9 becomes 0xC3
  // 0xA9.
  void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Appends to the output, so it must start empty; after a failure it may hold part of the string.
  bool String(std::string& out) {
    if (!Eat('"')) return (Fail("expected a string"), false);
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        return (Fail("control character in a string"), false);
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character ends up as an unterminated string.
      if (pos_ >= s_.size()) break;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (pos_ + 4 > s_.size()) return (Fail("short \\u escape"), false);
          unsigned cp = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(s_[pos_++]);
            if (d < 0) return (Fail("bad \\u escape"), false);
            cp = cp * 16 + static_cast<unsigned>(d);
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          return (Fail("unknown escape in a string"), false);
      }
    }
    return (Fail("unterminated string"), false);
  }

  std::string_view s_;
  // Index of the next unread byte; never beyond the end of the text, which keeps substr from
  // throwing.
  std::size_t pos_ = 0;
  std::string* error_;
};

}  // namespace

std::optional<JsonObject> ParseJsonObject(std::string_view line, std::string* error) {
  return Parser(line, error).Object();
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const auto u = static_cast<unsigned char>(c);
        // A control, or a character that steers how text shows (a C1 control, a zero-width or
        // direction-changing one), is written as its escape: the same string to a reader, and
        // nothing that acts on a terminal showing the line.
        const std::size_t n = u >= 0x80 ? platform::text::Utf8SequenceLength(text.substr(i)) : 0;
        if (u < 0x20 || u == 0x7F ||
            (n && platform::text::IsSteeringCharacter(text.substr(i), n))) {
          char esc[8];
          std::snprintf(
              esc, sizeof esc, "\\u%04x",
              static_cast<unsigned>(n ? platform::text::CodePoint(text.substr(i), n) : u));
          out += esc;
          // The loop's own increment covers one byte, so a three-byte character skips two more
          // here.
          if (n) i += n - 1;
        } else {
          out += c;
        }
      }
    }
  }
  return out + "\"";
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// Empty input gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    // from_chars succeeds on a single digit, so "1g" is caught only by the pointer check.
    if (ec != std::errc() || ptr != hex.data() + 2 * i + 2) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

}  // namespace vantor::platform::hid
