#include "kavri/store/store/payload_members.hpp"

#include <cstdint>

namespace kavri::store::detail {

namespace {

constexpr int kMaxDepth = 200;

class Reader {
 public:
  Reader(std::string_view text, const MemberPath* paths, std::size_t count, std::array<MemberValue, 4>& out)
      : text_(text), paths_(paths), count_(count), out_(out) {}

  bool read() {
    for (std::size_t n = 0; n < count_; ++n) out_[n] = MemberValue{};
    skip_ws();
    if (!at('{')) return false;
    // Every path is live at the root; `level` is how many keys of each have matched.
    if (!object(0, live_all(), 0)) return false;
    skip_ws();
    return i_ == text_.size();
  }

 private:
  using Mask = std::uint32_t;

  Mask live_all() const { return count_ >= 32 ? ~Mask{0} : (Mask{1} << count_) - 1; }

  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }

  void skip_ws() {
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  // A string at i_ (on its quote): its raw bytes and whether it has escapes.
  bool string(std::string_view& raw, bool& escaped) {
    ++i_;
    const std::size_t start = i_;
    escaped = false;
    while (i_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[i_]);
      if (c == '"') {
        raw = text_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (++i_ >= text_.size()) return false;
        const char e = text_[i_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (i_ + k >= text_.size()) return false;
            const char h = text_[i_ + k];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) return false;
          }
          i_ += 4;
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return false;
        }
      }
      ++i_;
    }
    return false;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number() {
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Any value at i_, of no path.
  bool value(int depth) {
    if (i_ >= text_.size()) return false;
    switch (text_[i_]) {
      case '{':
        return object(depth + 1, 0, 0);
      case '[':
        return array(depth + 1);
      case '"': {
        std::string_view raw;
        bool escaped;
        return string(raw, escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++i_;
    skip_ws();
    if (at(']')) {
      ++i_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (!value(depth)) return false;
      skip_ws();
      if (at(']')) {
        ++i_;
        return true;
      }
      if (!at(',')) return false;
      ++i_;
    }
  }

  // An object at i_ whose key `level` the paths in `live` look for.
  bool object(int depth, Mask live, std::size_t level) {
    if (depth > kMaxDepth) return false;
    ++i_;
    Mask seen = 0;  // the live paths whose key at this level has been met
    skip_ws();
    if (at('}')) {
      ++i_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (!at('"')) return false;
      std::string_view key;
      bool key_escaped;
      if (!string(key, key_escaped)) return false;
      Mask matched = 0;
      if (live) {
        // An escaped key could spell a wanted one.
        if (key_escaped) return false;
        for (std::size_t n = 0; n < count_; ++n)
          if ((live >> n & 1) && paths_[n].keys[level] == key) matched |= Mask{1} << n;
        if (matched & seen) return false;  // json_extract takes the first of repeated keys
        seen |= matched;
      }
      skip_ws();
      if (!at(':')) return false;
      ++i_;
      skip_ws();
      if (!member(depth, matched, level)) return false;
      skip_ws();
      if (at('}')) {
        ++i_;
        return true;
      }
      if (!at(',')) return false;
      ++i_;
    }
  }

  // The value of a key that the paths in `matched` named at `level`.
  bool member(int depth, Mask matched, std::size_t level) {
    if (!matched) return value(depth);
    Mask leaves = 0, inner = 0;
    for (std::size_t n = 0; n < count_; ++n)
      if (matched >> n & 1) (paths_[n].depth == level + 1 ? leaves : inner) |= Mask{1} << n;
    if (i_ >= text_.size()) return false;
    const char c = text_[i_];
    if (inner) {
      if (leaves || c != '{') return false;  // what json_extract reads through a non-object is left to it
      return object(depth + 1, inner, level + 1);
    }
    MemberValue v;
    if (c == '"') {
      // json_extract renders a string of JSON text as it was written, escapes and all.
      if (!string(v.raw, v.escaped)) return false;
      v.kind = MemberValue::Kind::String;
    } else if (c == 't' || c == 'f') {
      const std::size_t start = i_;
      if (!literal(c == 't' ? "true" : "false")) return false;
      v.kind = MemberValue::Kind::Literal;
      v.raw = text_.substr(start, i_ - start);
    } else if (c == 'n') {
      if (!literal("null")) return false;
    } else {
      return false;
    }
    for (std::size_t n = 0; n < count_; ++n)
      if (leaves >> n & 1) out_[n] = v;
    return true;
  }

  std::string_view text_;
  const MemberPath* paths_;
  std::size_t count_;
  std::array<MemberValue, 4>& out_;
  std::size_t i_ = 0;
};

}  // namespace

bool read_payload_members(std::string_view payload, const MemberPath* paths, std::size_t count,
                          std::array<MemberValue, 4>& out) {
  if (count > out.size()) return false;
  return Reader(payload, paths, count, out).read();
}

}  // namespace kavri::store::detail
