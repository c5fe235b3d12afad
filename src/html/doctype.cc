// The doctype token in the "initial" insertion mode: the doctype node and
// the document's quirks mode, from the public and system identifier lists
// of the HTML standard.
#include "html/elements.h"
#include "html/tree_builder.h"

namespace velkan::html {

namespace {

// Matched as prefixes because a language such as "EN" usually follows. The closing "//" ends the
// match at a whole name: "-//w3c//dtd html 3.2//" does not cover "-//W3C//DTD HTML 3.2 Final//EN",
// which needs its own entry.
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// The length test comes first, so an identifier shorter than the prefix simply fails.
bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         EqualsIgnoreCase(s.substr(0, lower_prefix.size()), lower_prefix);
}

// The first matching rule decides, so the order matters. An identifier that is present but empty
// differs from a missing one: an empty public identifier runs through all the rules, matches none
// and gives no quirks.
QuirksMode ModeOf(const Token& tok) {
  std::string_view pub = tok.public_id;
  std::string_view sys = tok.system_id;
  bool has_pub = !tok.public_id_missing;
  bool has_sys = !tok.system_id_missing;
  // The name is compared exactly, so the token must already hold it in lower case.
  if (tok.force_quirks || tok.name_missing || tok.data != "html") return QuirksMode::kQuirks;
  // These are compared whole. As a prefix, "html" would catch any identifier that merely begins
  // with it.
  if (has_pub && (EqualsIgnoreCase(pub, "-//w3o//dtd w3 html strict 3.0//en//") ||
                  EqualsIgnoreCase(pub, "-/w3c/dtd html 4.0 transitional/en") ||
                  EqualsIgnoreCase(pub, "html"))) {
    return QuirksMode::kQuirks;
  }
  // This has to precede the test for a missing public identifier, since the system identifier
  // alone is enough here.
  if (has_sys &&
      EqualsIgnoreCase(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::kQuirks;
  }
  // A plain <!DOCTYPE html> ends here, with neither identifier present.
  if (!has_pub) return QuirksMode::kNoQuirks;
  for (std::string_view prefix : kQuirksPublicPrefixes) {
    if (StartsWithIgnoreCase(pub, prefix)) return QuirksMode::kQuirks;
  }
  bool html401 = StartsWithIgnoreCase(pub, "-//w3c//dtd html 4.01 frameset//") ||
                 StartsWithIgnoreCase(pub, "-//w3c//dtd html 4.01 transitional//");
  // "-//W3C//DTD HTML 4.01 Transitional//EN" gives limited quirks with a system identifier, even
  // an empty one, and full quirks without. That is why it cannot stand in the prefix table. The
  // strict 4.01 identifier matches nothing and falls through to no quirks.
  if (html401) return has_sys ? QuirksMode::kLimitedQuirks : QuirksMode::kQuirks;
  // Unlike HTML 4.01, these XHTML identifiers give limited quirks whether or not there is a system
  // identifier.
  if (StartsWithIgnoreCase(pub, "-//w3c//dtd xhtml 1.0 frameset//") ||
      StartsWithIgnoreCase(pub, "-//w3c//dtd xhtml 1.0 transitional//")) {
    return QuirksMode::kLimitedQuirks;
  }
  return QuirksMode::kNoQuirks;
}

}  // namespace

// The node carries only the name, while the identifiers and the mode go on the document. A missing
// identifier leaves its document field untouched, so nothing here records whether it was missing
// or empty. The mode is set for a malformed doctype too, as force_quirks is handled inside ModeOf.
void TreeBuilder::SetDoctype() {
  Node* doctype = NewNode(NodeType::kDoctype);
  doctype->set_data(tok_->data, *arena_);
  AppendChild(doc_->root(), doctype);
  if (!tok_->public_id_missing) doc_->doctype_public_id = tok_->public_id;
  if (!tok_->system_id_missing) doc_->doctype_system_id = tok_->system_id;
  doc_->quirks_mode = ModeOf(*tok_);
}

}  // namespace velkan::html
