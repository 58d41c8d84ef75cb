/*
 * Parses an absolute URL along the state machine of the WHATWG URL Standard, with no base URL, and
 * answers its scheme and its normalised text. parse_url rejects invalid UTF-8. prepare turns the
 * text into code points without surrounding blanks or any tab or newline. parse_record then walks
 * those code points once, and a state may step the position back so that the next state rereads a
 * code point. Hosts go through parse_host to an IPv6, IPv4, domain or opaque form, other parts are
 * percent-encoded by the set their place calls for, and UrlRecord::serialise writes the result.
 */
#include "platform/url.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace zolt::platform {

namespace {

// Lies above every Unicode code point, so it can stand for a read past the end without clashing
// with any input.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  // Only called after is_hex has accepted c.
  return static_cast<int>(lower(c) - 'a' + 10);
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(std::uint8_t b, EncodeSet set) {
  // Bytes below space or above '~', which include every byte of a multi-byte UTF-8 sequence, are
  // encoded in every set. The sets differ only in the printable ASCII they add, and C0Control adds
  // none, so it leaves spaces as they are.
  if (b < 0x20 || b > 0x7E) return true;
  const char c = static_cast<char>(b);
  auto any = [c](std::string_view chars) { return chars.find(c) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void append_encoded(std::string& out, char32_t cp, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Encodes each UTF-8 byte: é (U+00E9) is the bytes C3 A9 and becomes %C3%A9. '%' is in no set,
  // so existing escapes pass through unchanged.
  for (const char ch : encode_utf8(cp)) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (in_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string encoded(std::u32string_view text, EncodeSet set) {
  std::string out;
  for (const char32_t c : text) append_encoded(out, c, set);
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) out += encode_utf8(c);
  return out;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_forbidden_host(char32_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Reads up to eight 16-bit pieces between ':' separators, with at most one "::" marking where zero
// pieces go and an optional dotted IPv4 tail that fills two pieces. Anything else fails. The
// address is written back in lower-case hex, brackets included.
std::optional<std::string> parse_ipv6(std::u32string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // A leading "::" moves reading on to the second piece. compress marks the index where the
    // pieces read after the "::" start, so that they can later be shifted to the end.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits per piece; a fifth leaves p on a hex digit, which the
    // separator check below rejects.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A '.' after the digits means this piece was really the first IPv4 number. p steps back over
    // it, the tail is reread in decimal, and there must be room left for two pieces.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned n = at(p) - '0';
          // A number that starts with 0 may not take more digits, so "01" fails.
          if (!v4)
            v4 = n;
          else if (*v4 == 0)
            return std::nullopt;
          else
            v4 = *v4 * 10 + n;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The previous piece has already written its ':', so one more colon makes "::"; at index 0
      // both colons are written here. ignore0 then skips the rest of the zero run, which gives
      // [::ffff:102:304].
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece_text;
    // Writes hex without leading zeros and with at least one digit: 0x0102 is written as 102, and
    // 0 as 0.
    for (unsigned v = address[i]; v || piece_text.empty(); v >>= 4) piece_text.insert(piece_text.begin(), kHex[v & 0xF]);
    out += piece_text;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// An IPv4 number part; none on failure. Values are capped so overflow cannot wrap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  // An empty part fails, but a bare "0x" leaves nothing after the prefix and reads as 0.
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char ch : text) {
    const auto c = static_cast<char32_t>(static_cast<unsigned char>(ch));
    unsigned digit;
    if (radix == 16 && is_hex(c))
      digit = static_cast<unsigned>(hex_value(c));
    else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix)
      digit = static_cast<unsigned>(c - '0');
    else
      return std::nullopt;
    // The cap at 2^40 keeps value * 16 + digit far below 2^64, and a capped value still exceeds
    // every range parse_ipv4 accepts.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether a host must be parsed as IPv4. After one trailing empty label is dropped, the
// last label must be all decimal digits or parse as an IPv4 number such as 0x1f. "example.com."
// ends in "com" and does not count.
bool ends_in_number(std::string_view domain) {
  auto parts = split_at(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_at(domain, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[k])); };
    // A '%' not followed by two hex digits stays as it is: "%zz" and a trailing "%4" pass through.
    if (bytes[i] == '%' && i + 2 < bytes.size() && is_hex(at(i + 1)) && is_hex(at(i + 2))) {
      out += static_cast<char>(hex_value(at(i + 1)) * 16 + hex_value(at(i + 2)));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

// A special URL's host. Non-ASCII names are lower-cased and kept; full IDNA mapping is not needed
// for the links this program reads.
std::optional<std::string> parse_domain(std::u32string_view input) {
  // The host is percent-decoded before any check, so "ex%41mple.com" ends as "example.com" once
  // lowered, and "%00" fails as a forbidden code point. Bytes that do not form valid UTF-8 after
  // decoding fail.
  const std::string decoded = percent_decode(to_utf8(input));
  if (!is_valid_utf8(decoded)) return std::nullopt;
  std::string domain;
  for (const char32_t c : code_points(decoded)) {
    // U+FFFD is refused. lower changes only A to Z, so all other code points pass through as
    // decoded.
    if (is_forbidden_domain(c) || c == 0xFFFD) return std::nullopt;
    domain += encode_utf8(lower(c));
  }
  if (domain.empty()) return std::nullopt;
  // A host that ends in a number is IPv4 or nothing: "1.2.3.4.5" fails because it has five parts.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

std::optional<std::string> parse_host(std::u32string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (special) return parse_domain(input);
  // A non-special scheme keeps an opaque host: a forbidden code point fails, and the rest is kept
  // with only controls and non-ASCII bytes percent-encoded.
  for (const char32_t c : input)
    if (is_forbidden_host(c)) return std::nullopt;
  return encoded(input, EncodeSet::C0Control);
}

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  return s == ".." || s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E." || s == "%2e%2e" ||
         s == "%2E%2E" || s == "%2e%2E" || s == "%2E%2e";
}

struct UrlRecord {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query, fragment;

  bool special() const { return is_special(scheme); }

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && path[0].size() == 2 && is_alpha(static_cast<unsigned char>(path[0][0])) &&
        path[0][1] == ':')
      return;
    if (!path.empty()) path.pop_back();
  }

  std::string serialise() const {
    std::string out = scheme + ":";
    if (host) {
      out += "//";
      if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += "@";
      }
      out += *host;
      if (port) out += ":" + std::to_string(*port);
    }
    if (opaque_path) {
      out += *opaque_path;
    } else {
      // Without a host, a path that starts with an empty segment would print as "//" and read back
      // as an authority. "/." keeps it a path, as in web+demo:/.//x.
      if (!host && path.size() > 1 && path[0].empty()) out += "/.";
      for (const auto& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
  }
};

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::u32string prepare(std::string_view text) {
  const auto cps = code_points(text);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && cps[begin] <= 0x20) ++begin;
  while (end > begin && cps[end - 1] <= 0x20) --end;
  std::u32string out;
  for (std::size_t i = begin; i < end; ++i)
    if (cps[i] != '\t' && cps[i] != '\n' && cps[i] != '\r') out += cps[i];
  return out;
}

// Builds the record in one pass with p as the pointer. A state that decrements or rewinds p makes
// the next iteration read the same code point again under the new state. Fails on any code point a
// state rejects.
std::optional<UrlRecord> parse_record(const std::u32string& in) {
  UrlRecord url;
  State state = State::SchemeStart;
  std::u32string buffer;
  // at_sign_seen makes a later '@' keep the earlier one as %40. password_token_seen sends
  // everything after the first ':' of the userinfo to the password, across any later '@'.
  // inside_brackets keeps IPv6 colons from ending the host.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };

  for (std::size_t p = 0;; ++p) {
    const char32_t c = at(p);
    const bool special_slash = url.special() && c == '\\';
    switch (state) {
      case State::SchemeStart:
        if (!is_alpha(c)) return std::nullopt;
        buffer += lower(c);
        state = State::Scheme;
        break;
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path.emplace();
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // Exactly "//" is skipped; otherwise the code point is reread, so https:example.com and
        // https:\\example.com still reach the authority.
        if (c == '/' && at(p + 1) == '/')
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (const char32_t b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_slash) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Steps back to the first code point after the last '@', or to the start of the
          // authority, so that the Host state rereads it.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;
      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, url.special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_slash) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, url.special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_slash) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::Path;  // the drive letter stays in the buffer as the first segment
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            url.host = parse_host(buffer, true);
            if (!url.host) return std::nullopt;
            if (*url.host == "localhost") url.host = "";
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;
      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == kEof || c == '/' || special_slash || c == '?' || c == '#') {
          // A drive letter as the first segment of a file URL is normalised: C| becomes C:.
          const std::string segment = url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)
                                          ? to_utf8(std::u32string{buffer[0], U':'})
                                          : encoded(buffer, EncodeSet::Path);
          const bool slash = c == '/' || special_slash;
          // Checked on the encoded segment, which leaves '.' and '%' as they are, so the %2e forms
          // count too. A dot segment at the end still leaves an empty last segment: /a/b/.. gives
          // /a/, and /a/. gives /a/.
          if (is_double_dot(segment)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(segment);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          append_encoded(*url.opaque_path, c, EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // The query is encoded all at once when it ends, and for special schemes the ' character
        // is encoded as well.
        if (c == '#' || c == kEof) {
          *url.query += encoded(buffer, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::Fragment:
        if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (c == kEof && p + 1 > in.size()) break;
  }
  return url;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // Invalid UTF-8 fails before any parsing. The answer pairs the lower-cased scheme with the whole
  // serialised URL.
  if (!is_valid_utf8(text)) return std::nullopt;
  auto record = parse_record(prepare(text));
  if (!record) return std::nullopt;
  return Url{record->scheme, record->serialise()};
}

}  // namespace zolt::platform
