/*
 * Builds a document from bytes: a new Document takes the input, a tokenizer reads it from there,
 * and the tree builder's Run fills the document. The input must be set before the tokenizer is
 * constructed, since that takes doc->input(). A fragment parse does the same, but first makes a
 * context element in the document's arena and picks the tokenizer's starting state from it.
 */
#include "html/parser.h"

#include <cctype>
#include <string>

#include "html/tokenizer.h"
#include "html/tree_builder.h"

namespace velkan::html {

std::unique_ptr<Document> Parse(std::string_view bytes) { return ParseDocument(bytes, true); }

std::unique_ptr<Document> ParseDocument(std::string_view bytes, bool scripting) {
  auto doc = std::make_unique<Document>(bytes.size());
  doc->SetInput(bytes);
  Tokenizer tokenizer(doc->input(), &doc->arena());
  TreeBuilder builder(doc.get(), &tokenizer);
  if (!scripting) builder.DisableScripting();
  builder.Run();
  return doc;
}

std::unique_ptr<Document> ParseFragment(std::string_view bytes, std::string_view context_name,
                                        Namespace context_ns, bool scripting) {
  auto doc = std::make_unique<Document>(bytes.size());
  doc->SetInput(bytes);
  Tokenizer tokenizer(doc->input(), &doc->arena());
  Node* context = doc->arena().New<Node>();
  context->ns = context_ns;
  std::string lower(context_name);
  // The cast matters because std::tolower is undefined for negative values other than EOF, which
  // bytes above 127 can be as plain char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  context->tag = LookupTag(lower);
  context->set_data(doc->arena().CopyString(context_name), doc->arena());
  // A foreign element of the same name, such as an SVG title, leaves the tokenizer in its initial
  // state.
  if (context_ns == Namespace::kHtml) {
    switch (context->tag) {
      case Tag::kTitle:
      case Tag::kTextarea:
        tokenizer.SetState(Tokenizer::State::kRcdata);
        break;
      case Tag::kStyle:
      case Tag::kXmp:
      case Tag::kIframe:
      case Tag::kNoembed:
      case Tag::kNoframes:
        tokenizer.SetState(Tokenizer::State::kRawtext);
        break;
      // Without scripting the initial state stays, so tags inside noscript are still recognized.
      case Tag::kNoscript:
        if (scripting) tokenizer.SetState(Tokenizer::State::kRawtext);
        break;
      case Tag::kScript:
        tokenizer.SetState(Tokenizer::State::kScriptData);
        break;
      case Tag::kPlaintext:
        tokenizer.SetState(Tokenizer::State::kPlaintext);
        break;
      default:
        break;
    }
  }
  TreeBuilder builder(doc.get(), &tokenizer);
  if (!scripting) builder.DisableScripting();
  builder.SetFragmentContext(context);
  builder.Run();
  return doc;
}

}  // namespace velkan::html
