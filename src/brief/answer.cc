#include "brief/answer.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace velkan::brief {
namespace {

using Json = nlohmann::json;

enum class Kind { kString, kInteger, kObject, kArray };

struct Shape;

struct MemberShape {
  std::string_view name;
  const Shape* shape;
};

// The JSON type a value must have. Objects list the members whose types are
// checked; arrays give the shape of every element. A value whose type is not
// `kind` may still match `otherwise`.
struct Shape {
  Kind kind;
  std::span<const MemberShape> members = {};
  const Shape* element = nullptr;
  const Shape* otherwise = nullptr;
};

constexpr Shape kString{Kind::kString};
constexpr Shape kInteger{Kind::kInteger};
constexpr Shape kAnyObject{Kind::kObject};

constexpr MemberShape kFunctionCallMembers[] = {{"name", &kString}, {"arguments", &kString}};
constexpr Shape kFunctionCall{Kind::kObject, kFunctionCallMembers};

constexpr MemberShape kToolCallMembers[] = {
    {"index", &kInteger}, {"id", &kString}, {"type", &kString}, {"function", &kFunctionCall}};
constexpr Shape kToolCall{Kind::kObject, kToolCallMembers};
constexpr Shape kToolCalls{Kind::kArray, {}, &kToolCall};

constexpr MemberShape kImageUrlMembers[] = {{"url", &kString}, {"detail", &kString}};
constexpr Shape kImageUrl{Kind::kObject, kImageUrlMembers};
constexpr MemberShape kContentPartMembers[] = {
    {"type", &kString}, {"text", &kString}, {"image_url", &kImageUrl}};
constexpr Shape kContentPart{Kind::kObject, kContentPartMembers};
constexpr Shape kContentParts{Kind::kArray, {}, &kContentPart};
// A message's content is a text, or else a list of content parts.
constexpr Shape kContent{Kind::kString, {}, nullptr, &kContentParts};

constexpr MemberShape kMessageMembers[] = {
    {"role", &kString},          {"content", &kContent},
    {"name", &kString},          {"function_call", &kFunctionCall},
    {"tool_calls", &kToolCalls}, {"tool_call_id", &kString}};
constexpr Shape kMessage{Kind::kObject, kMessageMembers};

constexpr MemberShape kChoiceMembers[] = {{"index", &kInteger},
                                          {"message", &kMessage},
                                          {"finish_reason", &kString},
                                          {"logprobs", &kAnyObject}};
constexpr Shape kChoice{Kind::kObject, kChoiceMembers};
constexpr Shape kChoices{Kind::kArray, {}, &kChoice};

constexpr MemberShape kUsageMembers[] = {
    {"prompt_tokens", &kInteger}, {"completion_tokens", &kInteger}, {"total_tokens", &kInteger}};
constexpr Shape kUsage{Kind::kObject, kUsageMembers};

constexpr MemberShape kAnswerMembers[] = {{"id", &kString},
                                          {"object", &kString},
                                          {"created", &kInteger},
                                          {"model", &kString},
                                          {"choices", &kChoices},
                                          {"usage", &kUsage},
                                          {"system_fingerprint", &kString}};
constexpr Shape kAnswer{Kind::kObject, kAnswerMembers};

bool HasKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::kString:
      return value.is_string();
    case Kind::kObject:
      return value.is_object();
    case Kind::kArray:
      return value.is_array();
    case Kind::kInteger:
      return value.is_number_integer() &&
             (!value.is_number_unsigned() ||
              value.get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()});
  }
  return false;
}

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kString:
      return "string";
    case Kind::kInteger:
      return "integer";
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
  }
  return "";
}

std::string WantedNames(const Shape& shape) {
  std::string names = KindName(shape.kind);
  for (const Shape* s = shape.otherwise; s != nullptr; s = s->otherwise) {
    names += " or " + KindName(s->kind);
  }
  return names;
}

std::string GotName(const Json& value) {
  if (value.is_number()) return "number " + value.dump();
  return value.type_name();
}

// Checks `value`, found at `path` (empty for the whole answer), against
// `shape` and all that it holds.
Error Check(const Json& value, const Shape& shape, const std::string& path) {
  if (value.is_null()) return Error();
  const Shape* match = &shape;
  while (match != nullptr && !HasKind(value, match->kind)) match = match->otherwise;
  if (match == nullptr) {
    return Error("wrong JSON type for " + (path.empty() ? "the answer" : path) + ": want " +
                 WantedNames(shape) + ", got " + GotName(value));
  }
  if (match->kind == Kind::kObject) {
    for (const MemberShape& member : match->members) {
      const auto it = value.find(member.name);
      if (it == value.end()) continue;
      const std::string name(member.name);
      if (Error err = Check(*it, *member.shape, path.empty() ? name : path + "." + name)) {
        return err;
      }
    }
  } else if (match->kind == Kind::kArray) {
    for (size_t i = 0; i < value.size(); ++i) {
      if (Error err = Check(value[i], *match->element, path + "[" + std::to_string(i) + "]")) {
        return err;
      }
    }
  }
  return Error();
}

// The member `name` of `object`, or nullptr when it is absent or null.
const Json* Member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Answers nest a handful of levels deep; a body nested deeper is refused
// before it is built, since every level costs memory.
constexpr size_t kMaxDepth = 64;

// Builds the value that the parser reports, as nlohmann's own reader would,
// but refuses to open a container beyond kMaxDepth.
class BoundedReader {
 public:
  Json& value() { return root_; }
  const std::string& error() const { return error_; }

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(Json::number_integer_t v) { return Put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(v); }
  bool string(Json::string_t& v) { return Put(std::move(v)); }
  bool binary(Json::binary_t& v) { return Put(Json::binary(std::move(v))); }
  bool start_object(size_t) { return Open(Json::object()); }
  bool key(Json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(size_t, const std::string&, const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (const size_t end = what.find("] "); what.starts_with("[json.") && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    error_ = what;
    return false;
  }

 private:
  // Puts `v` where the parser is: the whole value, the next element of the
  // open array, or the member of the open object named by the last key.
  Json* Place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(v));
      return &container.back();
    }
    Json& member = container[key_];
    member = std::move(v);
    return &member;
  }
  bool Put(Json v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json container) {
    if (open_.size() == kMaxDepth) {
      error_ = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    // An open container's parent takes no element until it is closed, so
    // the pointer stays good.
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::string error_;
};

Result<Json> ParseFirstValue(std::string_view body) {
  BoundedReader reader;
  // Not strict: the parse stops after the first value instead of insisting
  // on the end of the input.
  Json::sax_parse(body.data(), body.data() + body.size(), &reader,
                  nlohmann::json::input_format_t::json,
                  /*strict=*/false);
  if (!reader.error().empty()) return {Json(), Error(reader.error())};
  return {std::move(reader.value()), Error()};
}

// The `message` of the `error` object in a failure answer, or "" when there
// is none that can be read.
std::string ErrorMessage(const Json& answer) {
  const Json* error = Member(answer, "error");
  const Json* message = error == nullptr ? nullptr : Member(*error, "message");
  if (message == nullptr) return "";
  if (message->is_string()) return message->get<std::string>();
  if (!message->is_array()) return "";
  std::string joined;
  for (size_t i = 0; i < message->size(); ++i) {
    const Json& part = (*message)[i];
    if (!part.is_string()) return "";
    if (i > 0) joined += ", ";
    joined += part.get<std::string>();
  }
  return joined;
}

}  // namespace

Result<std::string> ReadAnswer(std::string_view body) {
  auto [answer, err] = ParseFirstValue(body);
  if (err) return {"", err};
  if (answer.is_null()) answer = Json::object();
  if (Error shape_err = Check(answer, kAnswer, "")) return {"", shape_err};
  const Json* choices = Member(answer, "choices");
  if (choices == nullptr || choices->empty()) return {"", Error("the answer holds no choices")};
  const Json* message = Member(choices->front(), "message");
  const Json* content = message == nullptr ? nullptr : Member(*message, "content");
  if (content == nullptr || !content->is_string()) return {"", Error()};
  return {content->get<std::string>(), Error()};
}

std::string FailureText(long status, std::string_view body) {
  auto [answer, err] = ParseFirstValue(body);
  std::string message;
  if (err) {
    message = err.message();
  } else if (!answer.is_object() && !answer.is_null()) {
    message = "wrong JSON type for the error answer: want object, got " + GotName(answer);
  } else {
    message = ErrorMessage(answer);
  }
  return "error, status code: " + std::to_string(status) + ", message: " + message;
}

}  // namespace velkan::brief
