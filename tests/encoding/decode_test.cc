// Page bytes to UTF-8 by the whole rule: which encoding each kind of page
// is read in, and the text that comes out.
#include "encoding/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/decoder.h"
#include "support/legacy_text.h"

namespace velkan::encoding {
namespace {

using testing::EncodeAs;

// The samples also appear on pages that declare nothing, where only the bytes hint at the
// encoding. Shorter or less typical sentences could change what is detected.
const std::string kChinese =
    "新华社北京电记者从国家统计局了解到，今年前三季度全国经济运行总体平稳，"
    "市场需求逐步恢复，就业形势保持稳定，居民收入继续增长。";
const std::string kTraditional =
    "中央社記者今天報導，台灣經濟部表示，今年出口金額創下新高，"
    "主要原因是全球市場對電子產品的需求持續增加。";
const std::string kJapanese =
    "東京都は今日、新しい交通計画を発表しました。これにより、市民の生活はさらに便利になります。";
const std::string kKorean =
    "서울시는 오늘 새로운 교통 계획을 발표했다. 이번 계획에 따르면 시민들의 생활이 더 편리해진다.";
const std::string kFrench =
    "Le président a annoncé hier une réforme économique très attendue; les élus l'ont déjà "
    "critiquée à l'Assemblée, où le débat reprendra après les fêtes.";

// With an empty head the page declares no charset, which leaves the choice to the header or to the
// detector.
std::string Html(const std::string& head, const std::string& body) {
  return "<html><head>" + head + "<title>t</title></head><body><p>" + body + "</p></body></html>";
}

TEST(DecodeToUtf8Test, PagesOfEveryKind) {
  // The comment takes 509 bytes and <html><head> another 12, so the meta tag starts at offset 521
  // and the search for it must reach that far.
  const std::string comments = "<!-- " + std::string(500, '-') + " -->";
  // The label says gb2312 but the bytes are valid UTF-8. The page is expected back whole, so the
  // bytes count for more than the label.
  const std::string utf8_page = Html("<meta charset=gb2312>", kChinese);
  std::string stray = Html("", kChinese);
  // 0xFF occurs nowhere in UTF-8, so each of these is an error, yet the page must still be read as
  // UTF-8. The closing tags take 18 bytes, so the place 20 from the end is the middle byte of the
  // final full stop. As the text is damaged, its row expects none of it in the output.
  for (size_t at : {stray.size() / 4, stray.size() / 2, stray.size() - 20}) stray[at] = '\xFF';
  std::string pdf =
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length 60 /Filter /FlateDecode >>\nstream\n";
  pdf += testing::RandomBytes(600);
  pdf += "\nendstream\nendobj\n%%EOF\n";

  // The expected name is that of the encoding really used, which may differ from the label: gb2312
  // is read as GBK and iso-8859-1 as windows-1252. The same Chinese text without a declaration is
  // expected as gb18030.
  struct Case {
    const char* name;
    std::string bytes, content_type;
    std::string_view encoding;  // as EncodingOf names it
    std::string text;           // the text to be found in the output; empty: none
  } cases[] = {
      {"GBK with the charset only in the HTTP header", EncodeAs(Html("", kChinese), "GBK"),
       "text/html; charset=GBK", "GBK", kChinese},
      {"GB2312 in a meta http-equiv only",
       EncodeAs(Html(R"(<meta http-equiv="Content-Type" content="text/html; charset=gb2312">)",
                     kChinese),
                "GB2312"),
       "text/html", "GBK", kChinese},
      {"meta charset=gbk after 500 bytes of comments",
       EncodeAs(comments + Html("<meta charset=gbk>", kChinese), "GBK"), "", "GBK", kChinese},
      {"Big5", EncodeAs(Html("<meta charset=big5>", kTraditional), "BIG5"), "", "Big5",
       kTraditional},
      {"Shift_JIS", EncodeAs(Html("<meta charset=shift_jis>", kJapanese), "CP932"), "", "Shift_JIS",
       kJapanese},
      {"windows-1252 labelled iso-8859-1", EncodeAs(Html("", kFrench), "CP1252"),
       "text/html; charset=iso-8859-1", "windows-1252", kFrench},
      {"UTF-16LE with BOM", "\xFF\xFE" + EncodeAs(Html("", kChinese), "UTF-16LE"),
       "text/html; charset=gbk", "UTF-16LE", Html("", kChinese)},
      {"a GB2312 label on a UTF-8 page", utf8_page, "text/html; charset=gb2312", "", utf8_page},
      {"undeclared GBK", EncodeAs(Html("", kChinese), "GBK"), "text/html", "gb18030", kChinese},
      {"undeclared Big5", EncodeAs(Html("", kTraditional), "BIG5"), "", "Big5", kTraditional},
      {"undeclared Shift_JIS", EncodeAs(Html("", kJapanese), "CP932"), "", "Shift_JIS", kJapanese},
      {"undeclared EUC-KR", EncodeAs(Html("", kKorean), "CP949"), "", "EUC-KR", kKorean},
      {"undeclared windows-1252", EncodeAs(Html("", kFrench), "CP1252"), "", "windows-1252",
       kFrench},
      {"an XML declaration",
       EncodeAs("<?xml version=\"1.0\" encoding=\"gb2312\"?>" + Html("", kChinese), "GBK"), "",
       "GBK", kChinese},
      {"UTF-8 with three stray bytes", stray, "", "UTF-8", ""},
      {"a PDF body", pdf, "application/pdf", "", ""},
  };
  for (const Case& c : cases) {
    // An empty name means that the row makes no claim here. That EncodingOf returns an empty name
    // for UTF-8 input is checked in Utf8BytesComeBackUnchanged.
    if (!c.encoding.empty()) {
      EXPECT_EQ(EncodingOf(c.bytes, c.content_type), c.encoding) << c.name;
    }
    const std::string out = DecodeToUtf8(c.bytes, c.content_type);
    // Must hold for the PDF too, whose random bytes are not text at all.
    EXPECT_TRUE(IsUtf8(out)) << c.name;
    if (!c.text.empty()) {
      EXPECT_NE(out.find(c.text), std::string::npos) << c.name << ": " << out;
    }
  }
}

TEST(DecodeToUtf8Test, StrayBytesInUtf8BecomeOneReplacementEach) {
  // The markup before the text takes 44 bytes and the characters that follow take three each, so
  // the cut at 80 comes after exactly 12 of them (44 + 12 * 3). A cut inside a character would add
  // replacements of its own and upset the expected string.
  const std::string page = Html("", kChinese);
  // Two stray bytes and a two-byte sequence cut short, between the parts.
  const std::string a = page.substr(0, 40), b = page.substr(40, 40), c = page.substr(80);
  // 0xC3 opens a two-byte sequence that "<" cannot complete. Only the 0xC3 is replaced and the "<"
  // is kept, so that a damaged character does not swallow the start of a tag.
  EXPECT_EQ(DecodeToUtf8(a + "\xFF" + b + "\x80" + c + "\xC3<", ""),
            a + "\uFFFD" + b + "\uFFFD" + c + "\uFFFD<");
  // A character cut off by the end of the body, as a broken server sends it.
  EXPECT_EQ(DecodeToUtf8(page + "\xE6\x96", ""), page + "\uFFFD");
}

TEST(DecodeToUtf8Test, Utf8BytesComeBackUnchanged) {
  // All four inputs are valid UTF-8, so neither the header nor the big5 meta may have any effect.
  // The byte order mark stays in the output as well, and the empty encoding name says that nothing
  // was converted.
  for (const std::string& bytes :
       {std::string(""), std::string("plain ASCII <p>x</p>"), "\xEF\xBB\xBF" + Html("", kChinese),
        Html("<meta charset=big5>", kKorean)}) {
    for (const char* type : {"", "text/html; charset=gbk", "text/html; charset=utf-16"}) {
      EXPECT_EQ(DecodeToUtf8(bytes, type), bytes) << type;
      EXPECT_EQ(EncodingOf(bytes, type), "") << type;
    }
  }
}

TEST(DecodeToUtf8Test, TheFirstDeclarationWins) {
  // One page serves several rows. Big5 in the header is wrong for these bytes and still wins, as a
  // known label is not tested against the text. "nonsense" names no encoding, so the search moves
  // on to the meta tag.
  const std::string gbk_meta = EncodeAs(Html("<meta charset=gbk>", kChinese), "GBK");
  struct Case {
    std::string bytes, content_type;
    std::string_view want;
  } cases[] = {
      // The header before the meta, the meta before the detector.
      {gbk_meta, "text/html; charset=Big5", "Big5"},
      {gbk_meta, "text/html; charset=nonsense", "GBK"},
      {EncodeAs(Html("<meta charset=euc-kr>", kChinese), "GBK"), "", "EUC-KR"},
      // A BOM before the header; a UTF-8 BOM on bytes that are not UTF-8.
      {"\xFE\xFF" + EncodeAs("<p>" + kChinese, "UTF-16BE"), "text/html; charset=gbk", "UTF-16BE"},
      {"\xEF\xBB\xBF" + gbk_meta, "", "UTF-8"},
      // A meta that names UTF-16 means UTF-8.
      {EncodeAs(Html("<meta charset=utf-16>", kChinese), "GBK"), "", "UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodingOf(c.bytes, c.content_type), c.want) << c.content_type;
    // Some of the declarations are wrong for the bytes and give garbled text, so only the validity
    // of the output is checked.
    EXPECT_TRUE(IsUtf8(DecodeToUtf8(c.bytes, c.content_type))) << c.content_type;
  }
}

TEST(DecodeToUtf8Test, KnownLabels) {
  // Case and surrounding white space do not matter: " gb18030\t" is known.
  for (const char* label : {"gb2312", "GBK", "x-gbk", " gb18030\t", "latin1", "big5-hkscs",
                            "Shift_JIS", "windows-949", "utf8"}) {
    EXPECT_TRUE(IsKnownLabel(label)) << label;
  }
  // White space inside a label does matter, and so do hyphens: "gb 2312" and "big5hkscs" are
  // unknown, although "gb2312" and "big5-hkscs" are not.
  for (const char* label : {"", "gb 2312", "utf-7", "big5hkscs", "x-unknown"}) {
    EXPECT_FALSE(IsKnownLabel(label)) << label;
  }
}

}  // namespace
}  // namespace velkan::encoding
