// The decoders: glibc's tables as chosen for each encoding, and our
// recovery after malformed sequences, which must count and resume as the
// Encoding Standard's decoders do.
#include "encoding/decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/encoding.h"

namespace velkan::encoding {
namespace {

TEST(DecodeTest, TablesAndRecovery) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string want;
    size_t errors;
  } cases[] = {
      // GBK and gb18030: a lead byte before an ASCII byte is an error of its
      // own; before any other byte that cannot follow it, the two are one.
      {"gbk", "\xB1\xB1\xBE\xA9", "北京", 0},
      {"gbk", "a\x81 b", "a\uFFFD b", 1},
      {"gbk",
       "\x81\xFF"
       "b",
       "\uFFFD"
       "b",
       1},
      {"gbk", "\x80\xFF", "€\uFFFD", 1},
      {"gb18030", "\x81\x30\x81\x30\x90\x30\x81\x30", "\u0080\U00010000", 0},
      {"gb18030", "\x81\x30\x81 ",
       "\uFFFD"
       "0\uFFFD ",
       2},
      {"gb18030", "a\x81\x30\x81", "a\uFFFD", 1},  // cut off by the end
      {"gbk", "a\x81", "a\uFFFD", 1},
      // Big5 with the HKSCS rows, one of which stands for two code points.
      {"big5", "\xA4\x40\x88\x62", "一\u00CA\u0304", 0},
      {"big5", "\xA4 x", "\uFFFD x", 1},
      // Shift_JIS as windows-31j: backslash and tilde stay ASCII.
      {"shift_jis", "\\~\x82\xA0\xB1", "\\~あｱ", 0},
      {"shift_jis", "\x80\xA0\x82 ", "\u0080\uFFFD\uFFFD ", 2},
      {"sjis", "\x87\x40", "①", 0},  // an NEC row
      // EUC-KR as windows-949, with the UHC syllables beyond KS X 1001.
      {"euc-kr", "\xB0\xA1\x81\x41", "가갂", 0},
      {"euc-kr", "\xB0 ", "\uFFFD ", 1},
      // windows-1252: the five bytes that Windows leaves undefined are C1.
      {"latin1", "\x80\x81\x8D\x8F\x90\x9D\xE9", "€\u0081\u008D\u008F\u0090\u009Dé", 0},
      // UTF-16: lone surrogates and an odd last byte.
      {"utf-16le",
       std::string("a\0\x00\xD8"
                   "b\0",
                   6),
       "a\uFFFDb", 1},
      {"utf-16le",
       std::string("\x00\xDC"
                   "a\0b",
                   5),
       "\uFFFDa\uFFFD", 2},
      {"utf-16be", std::string("\0a\xD8\x3D\xDE\x00", 6), "a\U0001F600", 0},
      // UTF-8: one U+FFFD for the longest start of a sequence.
      {"utf-8",
       "\xF0\x90\x80"
       "a",
       "\uFFFD"
       "a",
       1},
      {"utf-8", "\xE0\x80", "\uFFFD\uFFFD", 2},
      {"utf-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", 3},
      {"utf-8", "\xC0\xAF\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 6},
      {"utf-8", "\xE6\x96\xB0\xE6\x96", "新\uFFFD", 1},
      // The escapes of ISO-2022-JP, and the encodings decoded without iconv.
      {"iso-2022-jp", "\x1B$B$\"\x1B(Bx", "あx", 0},
      {"x-user-defined",
       "\x80"
       "a\xFF",
       "\uF780"
       "a\uF7FF",
       0},
      {"iso-2022-kr", "abc", "\uFFFD", 1},
      {"iso-2022-kr", "", "", 0},
  };
  for (const Case& c : cases) {
    const Encoding* encoding = LookUpLabel(c.label);
    ASSERT_NE(encoding, nullptr) << c.label;
    const Decoded got = Decode(c.bytes, *encoding);
    EXPECT_EQ(got.text, c.want) << c.label << " " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(got.errors, c.errors) << c.label << " " << ::testing::PrintToString(c.bytes);
  }
}

TEST(DecodeTest, LongInputGrowsTheOutput) {
  // Three output bytes for each input byte pair, well past the first guess.
  std::string bytes, want;
  for (int i = 0; i < 100000; ++i) bytes += "\xD0\xC2", want += "新";
  bytes += "\xFF";
  want += "\uFFFD";
  const Decoded got = Decode(bytes, *LookUpLabel("gbk"));
  EXPECT_EQ(got.text, want);
  EXPECT_EQ(got.errors, 1u);
}

TEST(LabelTest, TheStandardsTable) {
  struct Case {
    const char* label;
    std::string_view name;  // empty: no encoding
  } cases[] = {
      {"gb2312", "GBK"},
      {"GBK", "GBK"},
      {"x-gbk", "GBK"},
      {"gb18030", "gb18030"},
      {"chinese", "GBK"},
      {" iso-8859-1\n", "windows-1252"},
      {"latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"big5", "Big5"},
      {"big5-hkscs", "Big5"},
      {"ms932", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"utf8", "UTF-8"},
      {"utf-16", "UTF-16LE"},
      {"hz-gb-2312", "replacement"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"koi8-ru", "KOI8-U"},
      {"gb-2312", ""},
      {"utf-7", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const Encoding* got = LookUpLabel(c.label);
    EXPECT_EQ(got ? got->name : "", c.name) << c.label;
  }
}

TEST(LabelTest, EveryIconvTableOpens) {
  // A label for each encoding that iconv decodes; a name glibc lacks would
  // leave the text undecoded.
  for (const char* label :
       {"ibm866",       "iso-8859-2",   "iso-8859-3",     "iso-8859-4",   "iso-8859-5",
        "iso-8859-6",   "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i", "iso-8859-10",
        "iso-8859-13",  "iso-8859-14",  "iso-8859-15",    "iso-8859-16",  "koi8-r",
        "koi8-u",       "macintosh",    "windows-874",    "windows-1250", "windows-1251",
        "windows-1252", "windows-1253", "windows-1254",   "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk",          "gb18030",
        "big5",         "euc-jp",       "iso-2022-jp",    "shift_jis",    "euc-kr",
        "utf-16le",     "utf-16be"}) {
    const Encoding* encoding = LookUpLabel(label);
    ASSERT_NE(encoding, nullptr) << label;
    // Byte 0xE9 is a character of its own or a lead byte cut off in every
    // one of them; either way it is not the ASCII that a failed open gives.
    const Decoded got = Decode("A\xE9", *encoding);
    EXPECT_NE(got.text, "A\uFFFD\uFFFD") << label;
    EXPECT_TRUE(IsUtf8(got.text)) << label;
  }
}

}  // namespace
}  // namespace velkan::encoding
