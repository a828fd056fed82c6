// The wrapper layers that carry one reporting fact each in an error's cause chain. Each layer
// keeps the cause's message (except withUserMessage, which prefixes it), prints one detail line
// in the verbose form and lists its safe details for the encoded form; every detail is safe, so
// reports never redact it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/errors/codes.h"
#include "base/errors/errors.h"
#include "base/strfmt/type_name.h"

namespace hov::errorreport {

class WrapperLayer : public ErrorNode, public errors::SafeDetailer {
 public:
  explicit WrapperLayer(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  std::span<const std::string> SafeDetails() const override { return safe_; }
  const Error& cause() const { return cause_; }

 protected:
  Error cause_;
  std::vector<std::string> safe_;  // filled by each constructor
};

class WithConnectCode : public WrapperLayer {
 public:
  WithConnectCode(Error cause, Code code);
  void FormatLayer(LayerPrinter& p) const override;
  const Code code;
};

class WithSha : public WrapperLayer {
 public:
  WithSha(Error cause, std::string sha);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string sha;
};

class WithUserMessage : public WrapperLayer {
 public:
  WithUserMessage(Error cause, std::string msg);
  std::string Message() const override;
  void FormatLayer(LayerPrinter& p) const override;
  const std::string msg;
};

// Marks the cause's whole message as the user message.
class AsUserMessage : public WrapperLayer {
 public:
  explicit AsUserMessage(Error cause) : WrapperLayer(std::move(cause)) {}
  void FormatLayer(LayerPrinter&) const override {}
};

class WithUserSegment : public WrapperLayer {
 public:
  WithUserSegment(Error cause, std::string segment, bool dev);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string segment;
  const bool dev;
};

class WithTags : public WrapperLayer {
 public:
  WithTags(Error cause, std::map<std::string, std::string> tags);
  void FormatLayer(LayerPrinter& p) const override;
  const std::map<std::string, std::string> tags;
};

class WithSampleRate : public WrapperLayer {
 public:
  WithSampleRate(Error cause, double rate);
  void FormatLayer(LayerPrinter& p) const override;
  const double rate;
};

class WithEventID : public WrapperLayer {
 public:
  WithEventID(Error cause, std::optional<std::string> event_id);
  void FormatLayer(LayerPrinter& p) const override;
  const std::optional<std::string> event_id_;
};

class WithLocalErrorID : public WrapperLayer {
 public:
  WithLocalErrorID(Error cause, std::string id);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string id;
};

class WithSeverity : public WrapperLayer {
 public:
  WithSeverity(Error cause, std::string severity);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string severity;
};

// The type names under which the decoders of the encoded form are registered.
inline constexpr std::string_view kDecoderTypeNames[] = {
    "errorreport.withConnectCode", "errorreport.withSha",         "errorreport.withUserMessage",
    "errorreport.asUserMessage",   "errorreport.withUserSegment", "errorreport.withTags",
    "errorreport.withSampleRate",  "errorreport.withEventID",     "errorreport.withSeverity",
};

}  // namespace hov::errorreport

// Reports and encoded errors carry these layer names (%T here; wrappers.cc registers them for
// the dynamic type that the verbose form prints); they stay fixed whatever the classes are called.
HOV_TYPE_NAME(hov::errorreport::WithConnectCode, "errorreport.withConnectCode");
HOV_TYPE_NAME(hov::errorreport::WithSha, "errorreport.withSha");
HOV_TYPE_NAME(hov::errorreport::WithUserMessage, "errorreport.withUserMessage");
HOV_TYPE_NAME(hov::errorreport::AsUserMessage, "errorreport.asUserMessage");
HOV_TYPE_NAME(hov::errorreport::WithUserSegment, "errorreport.withUserSegment");
HOV_TYPE_NAME(hov::errorreport::WithTags, "errorreport.withTags");
HOV_TYPE_NAME(hov::errorreport::WithSampleRate, "errorreport.withSampleRate");
HOV_TYPE_NAME(hov::errorreport::WithEventID, "errorreport.withEventID");
HOV_TYPE_NAME(hov::errorreport::WithLocalErrorID, "errorreport.withLocalErrorID");
HOV_TYPE_NAME(hov::errorreport::WithSeverity, "errorreport.withSeverity");
