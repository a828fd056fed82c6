#include "utils/errorreport/wrappers.h"

#include <utility>

#include <algorithm>
#include <iterator>

#include "absl/strings/numbers.h"

namespace hov::errorreport {

withConnectCode::withConnectCode(Error cause, Code c) : wrapperLayer(std::move(cause)), code(c) {
  safe_.emplace_back(codes::ConnectName(static_cast<int32_t>(c)).value_or(""));
}
void withConnectCode::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) {
    p.Printf("connect code: %s",
             std::string(codes::ConnectName(static_cast<int32_t>(code)).value_or("")));
  }
}

withSha::withSha(Error cause, std::string s) : wrapperLayer(std::move(cause)), sha(std::move(s)) {
  safe_.push_back(sha);
}
void withSha::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("sha: %s", sha);
}

withUserMessage::withUserMessage(Error cause, std::string m)
    : wrapperLayer(std::move(cause)), msg(std::move(m)) {
  safe_.push_back(msg);
}
std::string withUserMessage::Message() const { return Sprintf("%s: %v", msg, cause_); }
void withUserMessage::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("user message: %s", msg);
}

withUserSegment::withUserSegment(Error cause, std::string s, bool d)
    : wrapperLayer(std::move(cause)), segment(std::move(s)), dev(d) {
  safe_.push_back(segment);
  safe_.emplace_back(dev ? "true" : "false");
}
void withUserSegment::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("user segment: %s, dev: %t", segment, dev);
}

withTags::withTags(Error cause, std::map<std::string, std::string> t)
    : wrapperLayer(std::move(cause)), tags(std::move(t)) {
  for (const auto& [k, v] : tags) {
    safe_.push_back(k);
    safe_.push_back(v);
  }
}
void withTags::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("tags: %v", tags);
}

withSampleRate::withSampleRate(Error cause, double r) : wrapperLayer(std::move(cause)), rate(r) {
  // %v of a float is the shortest text that reads back as the same value.
  safe_.push_back(Sprintf("%v", rate));
}
void withSampleRate::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("sample rate: %f", rate);
}

withEventID::withEventID(Error cause, std::optional<std::string> id)
    : wrapperLayer(std::move(cause)), eventID(std::move(id)) {
  if (eventID) safe_.push_back(*eventID);
}
void withEventID::FormatLayer(LayerPrinter& p) const {
  if (!p.Detail()) return;
  if (eventID) {
    p.Printf("event id: %s", *eventID);
  } else {
    p.Print("event id: <nil>");
  }
}

withLocalErrorID::withLocalErrorID(Error cause, std::string i)
    : wrapperLayer(std::move(cause)), id(std::move(i)) {
  safe_.push_back(id);
}
void withLocalErrorID::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("local error id: %s", id);
}

withSeverity::withSeverity(Error cause, std::string s)
    : wrapperLayer(std::move(cause)), severity(std::move(s)) {
  safe_.push_back(severity);
}
void withSeverity::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("severity: %s", severity);
}

namespace {

// Decoders use only the safe details; anything they do not accept declines (nil).
using Details = const std::vector<std::string>&;

Error DecodeConnectCode(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  std::optional<Code> c = codes::FromConnectName(d[0]);
  if (!c) return nullptr;
  return MakeError<withConnectCode>(std::move(cause), *c);
}
Error DecodeSha(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  return MakeError<withSha>(std::move(cause), d[0]);
}
Error DecodeUserMessage(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  return MakeError<withUserMessage>(std::move(cause), d[0]);
}
Error DecodeAsUserMessage(Error cause, Details d) {
  if (!d.empty()) return nullptr;
  return MakeError<asUserMessage>(std::move(cause));
}
Error DecodeUserSegment(Error cause, Details d) {
  if (d.size() != 2) return nullptr;
  bool dev;
  // The texts Go's boolean parser accepts.
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), d[1]) != std::end(kTrue)) {
    dev = true;
  } else if (std::find(std::begin(kFalse), std::end(kFalse), d[1]) != std::end(kFalse)) {
    dev = false;
  } else {
    return nullptr;
  }
  return MakeError<withUserSegment>(std::move(cause), d[0], dev);
}
Error DecodeTags(Error cause, Details d) {
  if (d.size() % 2 != 0) return nullptr;
  std::map<std::string, std::string> tags;
  for (size_t i = 0; i < d.size(); i += 2) tags[d[i]] = d[i + 1];
  return MakeError<withTags>(std::move(cause), std::move(tags));
}
Error DecodeSampleRate(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  double rate;
  if (!absl::SimpleAtod(d[0], &rate)) return nullptr;
  return MakeError<withSampleRate>(std::move(cause), rate);
}
Error DecodeEventID(Error cause, Details d) {
  if (d.size() > 1) return nullptr;
  std::optional<std::string> id;
  if (d.size() == 1) id = d[0];
  return MakeError<withEventID>(std::move(cause), std::move(id));
}
Error DecodeSeverity(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  return MakeError<withSeverity>(std::move(cause), d[0]);
}

// Registered while the program initialises, before anything can decode an error.
const bool kDecodersRegistered = [] {
  using Fn = Error (*)(Error, Details);
  static constexpr Fn kFns[] = {DecodeConnectCode, DecodeSha,        DecodeUserMessage,
                                DecodeAsUserMessage, DecodeUserSegment, DecodeTags,
                                DecodeSampleRate,  DecodeEventID,    DecodeSeverity};
  static_assert(std::size(kFns) == std::size(kDecoderTypeNames));
  for (size_t i = 0; i < std::size(kFns); ++i) {
    Fn fn = kFns[i];
    errors::RegisterDecoder(std::string(kDecoderTypeNames[i]),
                            [fn](Error cause, const errors::EncodedLayer& layer) {
                              return fn(std::move(cause), layer.safe_details);
                            });
  }
  return true;
}();

}  // namespace

}  // namespace hov::errorreport
