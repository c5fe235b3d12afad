/*
 * Holds two constant tables and the searches over them: kEncodings, one record per encoding with
 * the shape and iconv name that decoding needs, and kLabels, which maps the spellings of a charset
 * label to a name in the first. LookUpLabel trims a label, finds it in kLabels without regard to
 * ASCII case and hands the name it gets to Named, which returns the record; the accessors at the
 * end go straight to Named. The tables are joined by spelling alone, so a name must be written
 * alike in both. Callers get references into kEncodings, so an encoding keeps one address while
 * the program runs.
 */
#include "encoding/encoding.h"

#include <array>
#include <cstdlib>

namespace velkan::encoding {
namespace {

using Shape = Encoding::Shape;

// The Encoding Standard's encodings, each with the glibc iconv table that
// decodes it. Where glibc's table of the same name differs from the
// standard, the closer one is named:
//   Shift_JIS  CP932: glibc's SHIFT_JIS reads 0x5C and 0x7E as U+00A5 and
//              U+203E (JIS X 0201) and lacks the NEC and IBM rows; the
//              standard's Shift_JIS is windows-31j, as CP932 is.
//   EUC-KR     CP949: glibc's EUC-KR is KS X 1001 alone; the standard's
//              EUC-KR is windows-949 (the UHC extension).
//   Big5       BIG5-HKSCS: glibc's plain BIG5 lacks the HKSCS rows the
//              standard's index holds.
//   GBK        GB18030, as the standard decodes GBK.
const std::array kEncodings = {
    Encoding{"UTF-8", Shape::kUtf8, nullptr},
    Encoding{"IBM866", Shape::kSingleByte, "IBM866"},
    Encoding{"ISO-8859-2", Shape::kSingleByte, "ISO-8859-2"},
    Encoding{"ISO-8859-3", Shape::kSingleByte, "ISO-8859-3"},
    Encoding{"ISO-8859-4", Shape::kSingleByte, "ISO-8859-4"},
    Encoding{"ISO-8859-5", Shape::kSingleByte, "ISO-8859-5"},
    Encoding{"ISO-8859-6", Shape::kSingleByte, "ISO-8859-6"},
    Encoding{"ISO-8859-7", Shape::kSingleByte, "ISO-8859-7"},
    Encoding{"ISO-8859-8", Shape::kSingleByte, "ISO-8859-8"},
    Encoding{"ISO-8859-8-I", Shape::kSingleByte, "ISO-8859-8"},
    Encoding{"ISO-8859-10", Shape::kSingleByte, "ISO-8859-10"},
    Encoding{"ISO-8859-13", Shape::kSingleByte, "ISO-8859-13"},
    Encoding{"ISO-8859-14", Shape::kSingleByte, "ISO-8859-14"},
    Encoding{"ISO-8859-15", Shape::kSingleByte, "ISO-8859-15"},
    Encoding{"ISO-8859-16", Shape::kSingleByte, "ISO-8859-16"},
    Encoding{"KOI8-R", Shape::kSingleByte, "KOI8-R"},
    Encoding{"KOI8-U", Shape::kSingleByte, "KOI8-U"},
    Encoding{"macintosh", Shape::kSingleByte, "MACINTOSH"},
    Encoding{"windows-874", Shape::kSingleByte, "CP874"},
    Encoding{"windows-1250", Shape::kSingleByte, "CP1250"},
    Encoding{"windows-1251", Shape::kSingleByte, "CP1251"},
    Encoding{"windows-1252", Shape::kSingleByte, "CP1252"},
    Encoding{"windows-1253", Shape::kSingleByte, "CP1253"},
    Encoding{"windows-1254", Shape::kSingleByte, "CP1254"},
    Encoding{"windows-1255", Shape::kSingleByte, "CP1255"},
    Encoding{"windows-1256", Shape::kSingleByte, "CP1256"},
    Encoding{"windows-1257", Shape::kSingleByte, "CP1257"},
    Encoding{"windows-1258", Shape::kSingleByte, "CP1258"},
    Encoding{"x-mac-cyrillic", Shape::kSingleByte, "MAC-CYRILLIC"},
    Encoding{"GBK", Shape::kGb18030, "GB18030"},
    Encoding{"gb18030", Shape::kGb18030, "GB18030"},
    Encoding{"Big5", Shape::kDoubleByte, "BIG5-HKSCS"},
    Encoding{"EUC-JP", Shape::kDoubleByte, "EUC-JP"},
    Encoding{"ISO-2022-JP", Shape::kStateful, "ISO-2022-JP"},
    Encoding{"Shift_JIS", Shape::kDoubleByte, "CP932"},
    Encoding{"EUC-KR", Shape::kDoubleByte, "CP949"},
    Encoding{"replacement", Shape::kReplacement, nullptr},
    Encoding{"UTF-16BE", Shape::kUtf16Be, "UTF-16BE"},
    Encoding{"UTF-16LE", Shape::kUtf16Le, "UTF-16LE"},
    Encoding{"x-user-defined", Shape::kUserDefined, nullptr},
};

// Finds a record by its exact name, in one pass from the top of the list. Unlike labels, names are
// matched with their case: "gb18030" and "Shift_JIS" are found, "GB18030" and "shift_jis" are not.
// The result is the array's own element, so callers may keep its address, as LookUpLabel does and
// as DetectEncoding does with its best candidate.
const Encoding& Named(std::string_view name) {
  // The loop variable has to be a reference: with a copy, the return below would refer to a local
  // that is gone once the function ends.
  for (const Encoding& e : kEncodings) {
    if (e.name == name) return e;
  }
  // A missing name stops the process instead of giving a null, which the reference result could
  // not express. The compiler does not check the names in kLabels against kEncodings, so a
  // misspelled one shows only when some input brings that label, and one in an accessor only when
  // it is called.
  std::abort();  // only called with names from the list above
}

// One row of the label table. Several rows may share an encoding: "latin1", "ascii" and
// "iso-8859-1" each lead to windows-1252.
struct Label {
  // EqualsLower folds the caller's label and not this one, so a capital letter here would make the
  // row unreachable.
  std::string_view label;  // in lower case
  // Must equal the `name` of a record in kEncodings to the letter, or Named aborts. It is the
  // standard's name and not glibc's: "sjis" maps to "Shift_JIS", and that record in turn names the
  // iconv table CP932.
  std::string_view encoding;
};

// The Encoding Standard's label table.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The five bytes the Encoding Standard counts as ASCII white space; vertical tab is not among
// them. Unlike isspace, the answer does not depend on the C locale, and a char below zero is a
// valid argument.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Folds A to Z and leaves other bytes alone, so bytes beyond ASCII have to match exactly. For 'G'
// the sum is 71 - 65 + 97 = 103, which is 'g'; it is computed as an int, hence the cast back to
// char.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds `s` alone while it compares, so no lower-case copy of the label is made; `lower` must be
// in lower case already.
bool EqualsLower(std::string_view s, std::string_view lower) {
  // Equal lengths keep lower[i] in range below, and keep a label from matching a row it merely
  // begins, such as "iso-8859-1" against "iso-8859-15".
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (Lower(s[i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

// Trims, searches, then resolves the name. " GB2312 " is cut to "GB2312", matches the row "gb2312"
// once folded and yields the name "GBK", whose record has the shape kGb18030 and the iconv table
// GB18030. Trimming narrows this function's own view and leaves the caller's bytes untouched.
// White space inside a label stays, so "utf 8" is not found.
const Encoding* LookUpLabel(std::string_view label) {
  while (!label.empty() && IsAsciiSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsAsciiSpace(label.back())) label.remove_suffix(1);
  // Rows may stand in any order, since they are tried one by one. If a label were listed twice,
  // the earlier row would win.
  for (const Label& entry : kLabels) {
    // The address is that of an element of kEncodings, so the caller has nothing to free.
    if (EqualsLower(label, entry.label)) return &Named(entry.encoding);
  }
  // A label that is empty or all white space ends here too, since no row has an empty label. Null
  // means an unknown label; "replacement" is something else, a record of its own that known labels
  // such as "iso-2022-kr" lead to.
  return nullptr;
}

// Each accessor searches the list anew on every call. UTF-8 stands first in it, so this one ends
// at the first comparison.
const Encoding& Utf8() { return Named("UTF-8"); }
// The labels "utf-16" and "unicode" lead to this record as well, so UTF-16 with no byte order
// named is read as little-endian.
const Encoding& Utf16Le() { return Named("UTF-16LE"); }
const Encoding& Utf16Be() { return Named("UTF-16BE"); }
// The record named "gb18030", not the one named "GBK". The two have the same shape and iconv table
// but different addresses, and the label "gb2312" leads to the other one. Code that wants to treat
// them as one has to compare shapes, not addresses.
const Encoding& Gb18030() { return Named("gb18030"); }
// This and the next two are the detector's rivals to GB18030. Their iconv tables go by other names
// than the records do, so iconv has to be given iconv_name and not name.
const Encoding& Big5() { return Named("Big5"); }
const Encoding& ShiftJis() { return Named("Shift_JIS"); }
const Encoding& EucKr() { return Named("EUC-KR"); }
// The labels "iso-8859-1" and "us-ascii" resolve to this record too. The detector picks it when
// its score for bytes that stand alone beats the best CJK score.
const Encoding& Windows1252() { return Named("windows-1252"); }

}  // namespace velkan::encoding
