// Runs the html5lib tokenizer vectors (the repository's copy in
// tests/data/html5lib-tests/tokenizer/*.test) against the tokenizer. Each
// test runs once per initial state it names, with its last start tag;
// "doubleEscaped" inputs and outputs are unescaped once more. Adjacent
// character tokens are merged before comparing, as the vectors expect.
// Parse errors are not compared: the tokenizer does not report them, since
// nothing downstream could observe them.
//
// xmlViolation.test is not run: its expectations are those of coercing a
// DOM into an XML infoset, a later step that this parser does not take.
//
// The vectors hold lone surrogates ("\uD800"), which strict JSON readers
// refuse; the small reader below turns each into its three-byte generalized
// UTF-8 form, in inputs and outputs alike, so they compare byte for byte.
//
// Tests that are deliberately not passed are listed, with the reason, in
// tokenizer_known_failures.txt beside this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/tokenizer.h"

namespace velkan::html {
namespace {

// Just enough JSON for the vectors.
struct Member;

// One struct serves for every JSON type: kind says which field carries the value, and the others
// keep their defaults, so str of a null is "" and boolean of a string is false. Member is only
// declared at this point; std::vector accepts an incomplete element type here as long as it is
// complete before the vector is used.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  std::string str;
  std::vector<Json> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Json value;
};

// Scans in source order, so the first of several equal keys wins. The pointer refers into object
// and must not outlive it. A value that is not an object has no members and yields nullptr too, as
// does an absent key.
const Json* Get(const Json& object, const std::string& key) {
  for (const Member& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {  // lone surrogates too
    // U+D800 becomes ED A0 80, the same bytes whether it came from an input or an output.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Takes exactly four digits of either case and leaves a fifth to the caller. After a false return
// *v may hold a partial number, so it must not be used.
bool ReadHex4(std::string_view s, size_t i, uint32_t* v) {
  if (i + 4 > s.size()) return false;
  *v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    *v = *v * 16 + d;
  }
  return true;
}

// At s[*i] == '\\' and s[*i + 1] == 'u': decodes \uXXXX, joining a
// surrogate pair and leaving a lone surrogate as it is.
uint32_t ReadUnicodeEscape(std::string_view s, size_t* i) {
  uint32_t c = 0;
  if (!ReadHex4(s, *i + 2, &c)) {
    ADD_FAILURE() << "bad \\u escape at " << *i;
    *i += 2;
    return 0xFFFD;
  }
  *i += 6;
  uint32_t low;
  // low is compared only once ReadHex4 has filled it, so the order of these conditions matters. If
  // the second escape is no low surrogate, *i still stands on it and the next call decodes it by
  // itself.
  if (c >= 0xD800 && c <= 0xDBFF && s.substr(*i, 2) == "\\u" && ReadHex4(s, *i + 2, &low) &&
      low >= 0xDC00 && low <= 0xDFFF) {
    *i += 6;
    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }
  return c;
}

// The second round of unescaping that "doubleEscaped" asks for.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t v;
    // Checking the digits first means a malformed escape is copied as plain text instead of
    // failing the test. v is discarded, because ReadUnicodeEscape reads the digits again and may
    // take a second escape with them. Other backslash sequences stay as they are.
    if (s.substr(i, 2) == "\\u" && ReadHex4(s, i + 2, &v)) {
      AppendUtf8(ReadUnicodeEscape(s, &i), &out);
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// A recursive descent reader with a single cursor, i_, shared by all its methods. It holds only a
// view, so the text must outlive the reader. After Read, failed() tells whether the result can be
// used.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Reads one value and leaves i_ just behind it; arrays and objects call it again for their
  // parts, so nesting is limited only by the stack.
  Json Read() {
    Space();
    Json v;
    if (i_ >= s_.size()) return Fail("unexpected end");
    char c = s_[i_];
    if (c == '{') {
      v.kind = Json::kObject;
      ++i_;
      // The empty object needs its own exit, since the loop below demands at least one member.
      // Arrays do the same.
      if (Consume('}')) return v;
      do {
        Space();
        Json key = Read();
        if (!Consume(':')) return Fail("expected ':'");
        v.members.push_back({key.str, Read()});
      } while (Consume(','));
      if (!Consume('}')) return Fail("expected '}'");
    } else if (c == '[') {
      v.kind = Json::kArray;
      ++i_;
      if (Consume(']')) return v;
      do {
        v.items.push_back(Read());
      } while (Consume(','));
      if (!Consume(']')) return Fail("expected ']'");
    } else if (c == '"') {
      v.kind = Json::kString;
      v.str = String();
    } else if (s_.substr(i_, 4) == "true" || s_.substr(i_, 5) == "false") {
      v.kind = Json::kBool;
      v.boolean = c == 't';
      i_ += v.boolean ? 4 : 5;
    } else if (s_.substr(i_, 4) == "null") {
      // kind is already kNull by default, so only the cursor has to move.
      i_ += 4;
    } else {
      // The digits are skipped and not kept, as no code here reads a number. Any other unexpected
      // character also lands here and takes no input, so inside an array or object the next
      // Consume fails on it: "[x]" ends in "expected ']'".
      v.kind = Json::kNumber;
      while (i_ < s_.size() &&
             std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos)
        ++i_;
    }
    return v;
  }

  bool failed() const { return failed_; }

 private:
  // Only the first error is reported. Moving i_ to the end makes each later Consume return false
  // and each later Read come straight back here, so the recursion unwinds without further
  // messages.
  Json Fail(const char* what) {
    if (!failed_) ADD_FAILURE() << "JSON: " << what << " at " << i_;
    failed_ = true;
    i_ = s_.size();
    return {};
  }

  void Space() {
    while (i_ < s_.size() && std::string_view(" \t\r\n").find(s_[i_]) != std::string_view::npos)
      ++i_;
  }

  // Whitespace is skipped even when c is not found, which does no harm between JSON tokens.
  bool Consume(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // Must be called with i_ on the opening quote.
  std::string String() {
    std::string out;
    ++i_;  // the opening quote
    while (i_ < s_.size() && s_[i_] != '"') {
      if (s_[i_] != '\\') {
        out.push_back(s_[i_++]);
        continue;
      }
      // A backslash as the last byte gives '\0', which is not in kSimple and so ends as a bad
      // escape without reading past the text.
      char e = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
      if (e == 'u') {
        // ReadUnicodeEscape advances i_ itself, by 6 for one escape or 12 for a joined pair.
        AppendUtf8(ReadUnicodeEscape(s_, &i_), &out);
        continue;
      }
      static const std::map<char, char> kSimple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},
                                                   {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                   {'r', '\r'}, {'t', '\t'}};
      auto it = kSimple.find(e);
      if (it == kSimple.end()) {
        Fail("bad escape");
        return out;
      }
      out.push_back(it->second);
      i_ += 2;
    }
    ++i_;  // the closing quote
    return out;
  }

  std::string_view s_;
  size_t i_ = 0;
  bool failed_ = false;
};

// A token written as one line, the same way for expected and actual tokens.
std::string Canonical(const std::string& type, const std::vector<std::string>& fields) {
  std::string out = type;
  // Each field brings its own bar, even an empty one: StartTag with p, {a=1;} and "" gives
  // "StartTag|p|{a=1;}|".
  for (const std::string& f : fields) out += "|" + f;
  return out;
}

// Sorting makes the order of attributes irrelevant to the comparison: b=2 and a=1 give
// "{a=1;b=2;}" whichever came first. The list is taken by value so that the caller's copy keeps
// its order.
std::string Attrs(std::vector<std::pair<std::string, std::string>> attrs) {
  std::sort(attrs.begin(), attrs.end());
  std::string out = "{";
  for (const auto& [k, v] : attrs) out += k + "=" + v + ";";
  return out + "}";
}

// A doctype field, which may be missing.
std::string Field(bool missing, std::string_view s) {
  // The quotes added below keep an identifier that is present but empty apart from a missing one.
  if (missing) return "<null>";
  std::string out = "\"";
  out.append(s);
  out.push_back('"');
  return out;
}

std::string Nullable(const Json& j, bool unescape) {
  return Field(j.kind == Json::kNull, unescape ? Unescape(j.str) : j.str);
}

// Turns the "output" array of a test into the lines that Actual builds from real tokens; the two
// must format each type alike. Item 0 of each entry is the type name and the later items are its
// fields.
std::vector<std::string> Expected(const Json& output, bool unescape) {
  std::vector<std::string> out;
  auto text = [unescape](const Json& j) { return unescape ? Unescape(j.str) : j.str; };
  std::string pending_chars;
  // Kept apart from pending_chars so that a run whose text is empty still yields a line.
  bool have_chars = false;
  for (const Json& t : output.items) {
    const std::string& type = t.items[0].str;
    if (type == "Character") {
      pending_chars += text(t.items[1]);
      have_chars = true;
      continue;
    }
    // Any other token ends the run: Character "a", Character "b", EndTag "p" give "Character|ab"
    // and "EndTag|p".
    if (have_chars) out.push_back(Canonical("Character", {pending_chars}));
    pending_chars.clear();
    have_chars = false;
    if (type == "StartTag") {
      std::vector<std::pair<std::string, std::string>> attrs;
      for (const Member& m : t.items[2].members) {
        attrs.emplace_back(unescape ? Unescape(m.key) : m.key, text(m.value));
      }
      // The fourth item is optional; without it the tag is not self-closing.
      bool self_closing = t.items.size() > 3 && t.items[3].boolean;
      out.push_back(Canonical(type, {text(t.items[1]), Attrs(attrs), self_closing ? "/" : ""}));
    } else if (type == "EndTag" || type == "Comment") {
      out.push_back(Canonical(type, {text(t.items[1])}));
    } else if (type == "DOCTYPE") {
      // The last item is true for a correct doctype, the opposite sense of force_quirks, hence
      // "ok" for true here and for false in Actual.
      out.push_back(
          Canonical(type, {Nullable(t.items[1], unescape), Nullable(t.items[2], unescape),
                           Nullable(t.items[3], unescape), t.items[4].boolean ? "ok" : "quirks"}));
    } else {
      ADD_FAILURE() << "unknown token type " << type;
    }
  }
  // A run at the end of the output has no following token to flush it.
  if (have_chars) out.push_back(Canonical("Character", {pending_chars}));
  return out;
}

// Runs the tokenizer to its end from the given state. Every view is copied into a string, so the
// result outlives the arena and the input.
std::vector<std::string> Actual(std::string_view input, Tokenizer::State state,
                                const Json* last_start_tag) {
  Arena arena;
  Tokenizer tokenizer(input, &arena);
  tokenizer.SetState(state);
  // Lets an end tag in RCDATA, RAWTEXT or script data count as the appropriate one although the
  // input holds no start tag.
  if (last_start_tag != nullptr) tokenizer.SetLastStartTag(last_start_tag->str);
  std::vector<std::string> out;
  for (;;) {
    const Token& t = tokenizer.Next();
    switch (t.type) {
      case TokenType::kEof:
        return out;
      case TokenType::kCharacter:
        // Text is the last field of its line, so appending to the line gives the same result as
        // joining the texts first.
        if (!out.empty() && out.back().starts_with("Character|")) {
          out.back() += t.data;
        } else {
          out.push_back(Canonical("Character", {std::string(t.data)}));
        }
        break;
      case TokenType::kStartTag: {
        std::vector<std::pair<std::string, std::string>> attrs;
        for (const Attribute& a : t.attrs) attrs.emplace_back(a.name(), a.value());
        out.push_back(
            Canonical("StartTag", {std::string(t.data), Attrs(attrs), t.self_closing ? "/" : ""}));
        break;
      }
      case TokenType::kEndTag:
        out.push_back(Canonical("EndTag", {std::string(t.data)}));
        break;
      case TokenType::kComment:
        out.push_back(Canonical("Comment", {std::string(t.data)}));
        break;
      case TokenType::kDoctype:
        out.push_back(
            Canonical("DOCTYPE",
                      {Field(t.name_missing, t.data), Field(t.public_id_missing, t.public_id),
                       Field(t.system_id_missing, t.system_id), t.force_quirks ? "quirks" : "ok"}));
        break;
    }
  }
}

bool ParseState(const std::string& name, Tokenizer::State* state) {
  static const std::map<std::string, Tokenizer::State> kStates = {
      {"Data state", Tokenizer::State::kData},
      {"PLAINTEXT state", Tokenizer::State::kPlaintext},
      {"RCDATA state", Tokenizer::State::kRcdata},
      {"RAWTEXT state", Tokenizer::State::kRawtext},
      {"Script data state", Tokenizer::State::kScriptData},
      {"CDATA section state", Tokenizer::State::kCdataSection},
  };
  auto it = kStates.find(name);
  // *state is left untouched here, so the caller has to check the result before using it.
  if (it == kStates.end()) return false;
  *state = it->second;
  return true;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps carriage returns on every platform. A file that cannot be opened reads as
  // "", which JsonReader reports as "unexpected end".
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lines "file.test | description | initial state | reason"; '#' starts a comment.
std::set<std::string> KnownFailures() {
  std::set<std::string> out;
  std::filesystem::path path = VELKAN_SOURCE_DIR "/tests/html/tokenizer_known_failures.txt";
  // A fatal ASSERT is not allowed in a function that returns a value. If the file is missing the
  // set stays empty, and each failing vector is reported.
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Cuts off the reason, leaving the form of the key built in the test below. Searching from the
    // right allows " | " within a description, but the reason itself must not contain it.
    size_t last = line.rfind(" | ");
    out.insert(line.substr(0, last));
  }
  return out;
}

std::string Printable(const std::string& s) {
  std::string out;
  // unsigned char keeps bytes from 0x80 up from turning negative and being taken for control
  // characters; UTF-8 text is printed as it is.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string Join(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& t : tokens) out += "\n    " + Printable(t);
  return out;
}

TEST(TokenizerConformanceTest, Html5libVectors) {
  std::filesystem::path dir =
      std::filesystem::path(VELKAN_SOURCE_DIR) / "tests/data/html5lib-tests/tokenizer";
  // Fatal, because directory_iterator throws if the directory does not exist.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".test" && e.path().filename() != "xmlViolation.test") {
      files.push_back(e.path());
    }
  }
  // Directory order is unspecified; sorting makes the report the same on each run.
  std::sort(files.begin(), files.end());
  // With no files the loops below would check nothing and the test would pass.
  ASSERT_FALSE(files.empty());

  std::set<std::string> known = KnownFailures();
  std::set<std::string> seen_known;
  int total_passed = 0, total_failed = 0;
  for (const auto& path : files) {
    std::string file = path.filename().string();
    std::string text = ReadFile(path);
    JsonReader reader(text);
    Json root = reader.Read();
    ASSERT_FALSE(reader.failed()) << file;
    const Json* tests = Get(root, "tests");
    ASSERT_NE(tests, nullptr) << file;
    int passed = 0, failed = 0;
    for (const Json& test : tests->items) {
      bool double_escaped = Get(test, "doubleEscaped") && Get(test, "doubleEscaped")->boolean;
      std::string input = Get(test, "input")->str;
      if (double_escaped) input = Unescape(input);
      // The vectors give the decoded input stream, whose first character may
      // be U+FEFF; Preprocess also strips the decoder's byte order mark, so
      // it is handed one to strip.
      std::string with_bom = "\xEF\xBB\xBF" + input, storage;
      // The view may refer to with_bom or to storage, so both must live until the last state has
      // run.
      std::string_view stream = Preprocess(with_bom, &storage);
      std::vector<std::string> want = Expected(*Get(test, "output"), double_escaped);
      // Used when a test names no initial states.
      std::vector<std::string> states = {"Data state"};
      if (const Json* s = Get(test, "initialStates")) {
        states.clear();
        for (const Json& j : s->items) states.push_back(j.str);
      }
      for (const std::string& state_name : states) {
        Tokenizer::State state;
        ASSERT_TRUE(ParseState(state_name, &state)) << state_name;
        std::vector<std::string> got = Actual(stream, state, Get(test, "lastStartTag"));
        // Must match the entries of KnownFailures character for character.
        std::string key = file + " | " + Get(test, "description")->str + " | " + state_name;
        if (got == want) {
          ++passed;
          continue;
        }
        // Known failures count as failed in the printed totals but do not fail the test.
        ++failed;
        if (known.count(key)) {
          seen_known.insert(key);
          continue;
        }
        ADD_FAILURE() << key << "\n  input: " << Printable(input) << "\n  want:" << Join(want)
                      << "\n  got:" << Join(got);
      }
    }
    std::printf("%-30s %5d passed %5d failed\n", file.c_str(), passed, failed);
    total_passed += passed;
    total_failed += failed;
  }
  std::printf("%-30s %5d passed %5d failed\n", "all", total_passed, total_failed);
  // A listed key that was never seen failing is an error, which keeps the list from holding
  // entries that no longer apply.
  for (const std::string& k : known) {
    EXPECT_TRUE(seen_known.count(k)) << "listed as a known failure but passes or is gone: " << k;
  }
}

}  // namespace
}  // namespace velkan::html
