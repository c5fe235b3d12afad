// The declarations of a page's encoding, read as the HTML standard's
// prescan and the MIME parameter syntax read them.
#include "encoding/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace velkan::encoding {
namespace {

std::string_view NameOf(const Encoding* encoding) { return encoding ? encoding->name : ""; }

TEST(PrescanTest, MetaElements) {
  struct Case {
    std::string html;
    std::string_view want;
  } cases[] = {
      {R"(<meta charset="gbk">)", "GBK"},
      {"<HTML><HEAD><META CHARSET=GB2312>", "GBK"},
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=gb2312">)", "GBK"},
      {R"(<meta content="text/html;charset='big5'" http-equiv=content-type>)", "Big5"},
      {"<meta/charset=gbk>", "GBK"},
      // content without the http-equiv pragma does not count.
      {R"(<meta content="text/html; charset=gbk">)", ""},
      {R"(<meta http-equiv="refresh" content="charset=gbk">)", ""},
      // The first of two charset attributes counts; an unknown label lets a
      // later meta decide.
      {"<meta charset=gbk charset=big5>", "GBK"},
      {"<meta charset=bogus><meta charset=gbk>", "GBK"},
      // UTF-16 cannot be read this way: it means UTF-8.
      {"<meta charset=utf-16le>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      // Comments, other tags' attributes and markup declarations are skipped.
      {"<!-- <meta charset=big5> --><meta charset=gbk>", "GBK"},
      {"<!--><meta charset=big5>", "Big5"},
      {R"(<div title="<meta charset=big5>"><meta charset=gbk>)", "GBK"},
      {"<!DOCTYPE html><?php x ?></p><meta charset=gbk>", "GBK"},
      {"<metax charset=gbk>", ""},
      {"<!-- <meta charset=gbk>", ""},
      // Only the first 1024 bytes are read.
      {std::string(1010, ' ') + "<meta charset=gbk>", ""},
      {std::string(1000, ' ') + "<meta charset=gbk>", "GBK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOf(PrescanForMeta(c.html)), c.want) << c.html.substr(0, 80);
  }
}

TEST(ContentTypeTest, CharsetParameter) {
  struct Case {
    const char* content_type;
    std::string_view want;
  } cases[] = {
      {"text/html; charset=GBK", "GBK"},
      {"text/html;charset=\"gb2312\"", "GBK"},
      {"text/html; charset=gb2312 ", "GBK"},
      {"text/html; q=\"a;charset=big5\"; charset=gbk", "GBK"},
      {"text/html; charset=\"b\\ig5\"", "Big5"},
      {"text/html; charset=gbk; charset=big5", "GBK"},
      {"text/html; charset=utf-16", "UTF-16LE"},
      {"text/html; charset=nonsense", ""},
      {"text/html; charset=", ""},
      {"text/html; xcharset=gbk", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOf(CharsetOfContentType(c.content_type)), c.want) << c.content_type;
  }
}

TEST(XmlDeclarationTest, Encoding) {
  struct Case {
    const char* xml;
    std::string_view want;
  } cases[] = {
      {R"(<?xml version="1.0" encoding="GB2312"?><rss>)", "GBK"},
      {"<?xml version='1.0' encoding = 'big5' ?>", "Big5"},
      {R"(<?xml version="1.0" encoding="utf-16"?>)", "UTF-8"},
      {R"(<?xml version="1.0"?><p>encoding="gbk"</p>)", ""},
      {R"( <?xml version="1.0" encoding="gbk"?>)", ""},
      {R"(<?xml version="1.0" encoding="gbk")", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameOf(XmlDeclaration(c.xml)), c.want) << c.xml;
}

}  // namespace
}  // namespace velkan::encoding
