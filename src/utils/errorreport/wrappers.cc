#include "utils/errorreport/wrappers.h"

#include <utility>

#include <algorithm>
#include <iterator>

#include "absl/strings/numbers.h"
#include "base/strfmt/dynamic_type_name.h"

namespace hov::errorreport {

WithConnectCode::WithConnectCode(Error cause, Code c) : WrapperLayer(std::move(cause)), code(c) {
  safe_.emplace_back(codes::ConnectName(static_cast<int32_t>(c)).value_or(""));
}
void WithConnectCode::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) {
    p.Printf("connect code: %s",
             std::string(codes::ConnectName(static_cast<int32_t>(code)).value_or("")));
  }
}

WithSha::WithSha(Error cause, std::string s) : WrapperLayer(std::move(cause)), sha(std::move(s)) {
  safe_.push_back(sha);
}
void WithSha::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("sha: %s", sha);
}

WithUserMessage::WithUserMessage(Error cause, std::string m)
    : WrapperLayer(std::move(cause)), msg(std::move(m)) {
  safe_.push_back(msg);
}
std::string WithUserMessage::Message() const { return Sprintf("%s: %v", msg, cause_); }
void WithUserMessage::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("user message: %s", msg);
}

WithUserSegment::WithUserSegment(Error cause, std::string s, bool d)
    : WrapperLayer(std::move(cause)), segment(std::move(s)), dev(d) {
  safe_.push_back(segment);
  safe_.emplace_back(dev ? "true" : "false");
}
void WithUserSegment::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("user segment: %s, dev: %t", segment, dev);
}

WithTags::WithTags(Error cause, std::map<std::string, std::string> t)
    : WrapperLayer(std::move(cause)), tags(std::move(t)) {
  for (const auto& [k, v] : tags) {
    safe_.push_back(k);
    safe_.push_back(v);
  }
}
void WithTags::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("tags: %v", tags);
}

WithSampleRate::WithSampleRate(Error cause, double r) : WrapperLayer(std::move(cause)), rate(r) {
  // %v of a float is the shortest text that reads back as the same value.
  safe_.push_back(Sprintf("%v", rate));
}
void WithSampleRate::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("sample rate: %f", rate);
}

WithEventID::WithEventID(Error cause, std::optional<std::string> id)
    : WrapperLayer(std::move(cause)), event_id_(std::move(id)) {
  if (event_id_) safe_.push_back(*event_id_);
}
void WithEventID::FormatLayer(LayerPrinter& p) const {
  if (!p.Detail()) return;
  if (event_id_) {
    p.Printf("event id: %s", *event_id_);
  } else {
    p.Print("event id: <nil>");
  }
}

WithLocalErrorID::WithLocalErrorID(Error cause, std::string i)
    : WrapperLayer(std::move(cause)), id(std::move(i)) {
  safe_.push_back(id);
}
void WithLocalErrorID::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("local error id: %s", id);
}

WithSeverity::WithSeverity(Error cause, std::string s)
    : WrapperLayer(std::move(cause)), severity(std::move(s)) {
  safe_.push_back(severity);
}
void WithSeverity::FormatLayer(LayerPrinter& p) const {
  if (p.Detail()) p.Printf("severity: %s", severity);
}

namespace {

// Decoders use only the safe details; anything they do not accept declines (nil).
using Details = const std::vector<std::string>&;

Error DecodeConnectCode(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  std::optional<Code> c = codes::FromConnectName(d[0]);
  if (!c) return nullptr;
  return MakeError<WithConnectCode>(std::move(cause), *c);
}
Error DecodeSha(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  return MakeError<WithSha>(std::move(cause), d[0]);
}
Error DecodeUserMessage(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  return MakeError<WithUserMessage>(std::move(cause), d[0]);
}
Error DecodeAsUserMessage(Error cause, Details d) {
  if (!d.empty()) return nullptr;
  return MakeError<AsUserMessage>(std::move(cause));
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
  return MakeError<WithUserSegment>(std::move(cause), d[0], dev);
}
Error DecodeTags(Error cause, Details d) {
  if (d.size() % 2 != 0) return nullptr;
  std::map<std::string, std::string> tags;
  for (size_t i = 0; i < d.size(); i += 2) tags[d[i]] = d[i + 1];
  return MakeError<WithTags>(std::move(cause), std::move(tags));
}
Error DecodeSampleRate(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  double rate;
  if (!absl::SimpleAtod(d[0], &rate)) return nullptr;
  return MakeError<WithSampleRate>(std::move(cause), rate);
}
Error DecodeEventID(Error cause, Details d) {
  if (d.size() > 1) return nullptr;
  std::optional<std::string> id;
  if (d.size() == 1) id = d[0];
  return MakeError<WithEventID>(std::move(cause), std::move(id));
}
Error DecodeSeverity(Error cause, Details d) {
  if (d.size() != 1) return nullptr;
  return MakeError<WithSeverity>(std::move(cause), d[0]);
}

// The verbose form of an error prints each layer's dynamic type: it gets the fixed names too.
template <class... Layers>
bool RegisterLayerNames() {
  return (strfmt::RegisterTypeName(typeid(Layers), strfmt::TypeNameOverride<Layers>::kName) &&
          ...);
}
const bool kLayerNamesRegistered =
    RegisterLayerNames<WithConnectCode, WithSha, WithUserMessage, AsUserMessage, WithUserSegment,
                       WithTags, WithSampleRate, WithEventID, WithLocalErrorID, WithSeverity>();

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
