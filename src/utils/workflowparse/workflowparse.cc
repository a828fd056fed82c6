#include "utils/workflowparse/workflowparse.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "re2/re2.h"

namespace hov::workflowparse {
namespace {

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  for (size_t i; (i = s.find(sep)) != std::string_view::npos; s.remove_prefix(i + sep.size())) {
    out.push_back(s.substr(0, i));
  }
  out.push_back(s);
  return out;
}

template <class It>
std::string Join(It begin, It end, std::string_view sep) {
  std::string out;
  for (It it = begin; it != end; ++it) {
    if (it != begin) out.append(sep);
    out.append(*it);
  }
  return out;
}

// A description line that may need quoting: its key part and its value.
bool MatchDescription(std::string_view line, std::string* key, std::string* value);

// yaml-cpp accepts a key given twice and keeps one of them; the documents these files hold must
// not be ambiguous, so a repeated key anywhere counts as a reader error. The check runs on the
// parser's events rather than the loaded nodes: an alias is one event here, whereas walking the
// nodes would follow aliases, forever for one that refers to its own node ("&a [*a]") and
// exponentially for nested ones.
class DuplicateKeyFinder final : public YAML::EventHandler {
 public:
  bool found() const { return found_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { Value(nullptr); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { Value(nullptr); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string& value) override {
    Value(&value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {
    Value(nullptr);
    frames_.push_back(Frame{});
  }
  void OnSequenceEnd() override { frames_.pop_back(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {
    Value(nullptr);
    frames_.push_back(Frame{.is_map = true, .next_is_key = true});
  }
  void OnMapEnd() override { frames_.pop_back(); }

 private:
  struct Frame {
    bool is_map = false;
    bool next_is_key = false;
    std::set<std::string> keys;
  };

  // One node of the current collection: in a mapping, keys and values alternate; only
  // scalar keys are compared.
  void Value(const std::string* scalar) {
    if (frames_.empty() || !frames_.back().is_map) return;
    Frame& f = frames_.back();
    if (f.next_is_key && scalar != nullptr && !f.keys.insert(*scalar).second) found_ = true;
    f.next_is_key = !f.next_is_key;
  }

  std::vector<Frame> frames_;
  bool found_ = false;
};

bool HasDuplicateKeys(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DuplicateKeyFinder finder;
  while (!finder.found() && parser.HandleNextDocument(finder)) {
  }
  return finder.found();
}

// Reads text as one YAML document; false when it is not YAML.
bool ReadYAML(std::string_view text, YAML::Node* out, std::string* error) {
  try {
    const std::string doc(text);
    YAML::Node node = YAML::Load(doc);
    if (HasDuplicateKeys(doc)) {
      *error = "a mapping key is given more than once";
      return false;
    }
    *out = node;
    return true;
  } catch (const YAML::Exception& e) {
    *error = e.what();
    return false;
  }
}

// A plain scalar is tagged "?" by the reader; quoted ones "!".
bool IsPlain(const YAML::Node& node) { return node.Tag() == "?"; }

Error DecodeString(const YAML::Node& node, std::string_view key, std::string* out) {
  if (!node || node.IsNull()) return Error();
  if (!node.IsScalar()) return Errorf("%s: expected a text value", key);
  *out = node.Scalar();
  return Error();
}

Error DecodeBool(const YAML::Node& node, std::string_view key, bool* out) {
  if (!node || node.IsNull()) return Error();
  if (node.IsScalar() && IsPlain(node)) {
    static const std::set<std::string> kTrue = {"true", "True", "TRUE", "yes", "Yes", "YES",
                                                "on",   "On",   "ON"};
    static const std::set<std::string> kFalse = {"false", "False", "FALSE", "no", "No", "NO",
                                                 "off",   "Off",   "OFF"};
    if (kTrue.count(node.Scalar()) != 0) {
      *out = true;
      return Error();
    }
    if (kFalse.count(node.Scalar()) != 0) {
      *out = false;
      return Error();
    }
  }
  return Errorf("%s: expected a boolean value", key);
}

Error Decode(const YAML::Node& doc, WorkflowFile* wf) {
  if (!doc || doc.IsNull()) return Error();
  if (!doc.IsMap()) return New("the front matter is not a mapping");
  HOV_RETURN_IF_ERROR(DecodeString(doc["name"], "name", &wf->Name));
  HOV_RETURN_IF_ERROR(DecodeString(doc["description"], "description", &wf->Description));
  HOV_RETURN_IF_ERROR(DecodeBool(doc["disable-model-invocation"], "disable-model-invocation",
                                 &wf->disable_model_invocation));
  HOV_RETURN_IF_ERROR(
      DecodeBool(doc["disable-slash-command"], "disable-slash-command", &wf->disable_slash_command));
  const YAML::Node metadata = doc["metadata"];
  if (!metadata || metadata.IsNull()) return Error();
  if (!metadata.IsMap()) return New("metadata: expected a mapping");
  HOV_RETURN_IF_ERROR(DecodeString(metadata["publisher"], "metadata.publisher",
                                   &wf->Metadata.Publisher));
  HOV_RETURN_IF_ERROR(
      DecodeString(metadata["version"], "metadata.version", &wf->Metadata.Version));
  HOV_RETURN_IF_ERROR(DecodeString(metadata["icon"], "metadata.icon", &wf->Metadata.Icon));
  HOV_RETURN_IF_ERROR(DecodeString(metadata["logo"], "metadata.logo", &wf->Metadata.Logo));
  return Error();
}

// A description line whose plain value may confuse YAML: group 1 is the key part, group 2 the
// value (it starts with none of the characters that open quoted, block or flow values).
const RE2& DescriptionLine() {
  static const RE2* re =
      new RE2(R"((?m)^([ \t]*description[ \t]*:[ \t]*)([^"'>|\-\[{\s][^\r\n]*?)(\r?)$)");
  return *re;
}

// The value holds ": " or ":\t" after its first character, or ends with a colon.
bool NeedsQuoting(std::string_view value) {
  if (!value.empty() && value.back() == ':') return true;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == ':' && (value[i + 1] == ' ' || value[i + 1] == '\t')) return true;
  }
  return false;
}

bool MatchDescription(std::string_view line, std::string* key, std::string* value) {
  std::string cr;
  return RE2::FullMatch(re2::StringPiece(line.data(), line.size()), DescriptionLine(), key, value,
                        &cr) &&
         NeedsQuoting(*value);
}

bool ReadsAsMapping(std::string_view text) {
  YAML::Node node;
  std::string error;
  return ReadYAML(text, &node, &error) && (node.IsMap() || node.IsNull());
}

}  // namespace

std::string NormalizeFrontmatterDescription(std::string_view frontmatter) {
  const std::vector<std::string_view> lines = Split(frontmatter, "\n");
  std::string key, value;
  bool any = false;
  for (std::string_view line : lines) {
    if (MatchDescription(line, &key, &value)) {
      any = true;
      break;
    }
  }
  if (!any || ReadsAsMapping(frontmatter)) return std::string(frontmatter);

  std::vector<std::string> out;
  out.reserve(lines.size());
  for (std::string_view line : lines) {
    if (!MatchDescription(line, &key, &value) || ReadsAsMapping(line)) {
      out.emplace_back(line);
      continue;
    }
    out.push_back(key + Sprintf("%q", std::string(strings::TrimSpace(value))));
  }
  return Join(out.begin(), out.end(), "\n");
}

Result<WorkflowFile> ParseWorkflowContent(std::string_view text) {
  const std::vector<std::string_view> pieces = Split(text, "---");
  if (pieces.size() < 3) return New("invalid frontmatter format");
  WorkflowFile wf;
  wf.Content = std::string(strings::TrimSpace(Join(pieces.begin() + 2, pieces.end(), "---")));

  const std::string frontmatter = NormalizeFrontmatterDescription(strings::TrimSpace(pieces[1]));
  YAML::Node doc;
  std::string error;
  if (!ReadYAML(frontmatter, &doc, &error)) {
    return Errorf("failed to parse frontmatter: %w", New(error));
  }
  if (Error err = Decode(doc, &wf)) return Errorf("failed to decode frontmatter: %w", err);
  return wf;
}

}  // namespace hov::workflowparse
