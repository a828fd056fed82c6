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

namespace hov::errorreport {

class wrapperLayer : public ErrorNode, public errors::SafeDetailer {
 public:
  explicit wrapperLayer(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  std::span<const std::string> SafeDetails() const override { return safe_; }
  const Error& cause() const { return cause_; }

 protected:
  Error cause_;
  std::vector<std::string> safe_;  // filled by each constructor
};

class withConnectCode : public wrapperLayer {
 public:
  withConnectCode(Error cause, Code code);
  void FormatLayer(LayerPrinter& p) const override;
  const Code code;
};

class withSha : public wrapperLayer {
 public:
  withSha(Error cause, std::string sha);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string sha;
};

class withUserMessage : public wrapperLayer {
 public:
  withUserMessage(Error cause, std::string msg);
  std::string Message() const override;
  void FormatLayer(LayerPrinter& p) const override;
  const std::string msg;
};

// Marks the cause's whole message as the user message.
class asUserMessage : public wrapperLayer {
 public:
  explicit asUserMessage(Error cause) : wrapperLayer(std::move(cause)) {}
  void FormatLayer(LayerPrinter&) const override {}
};

class withUserSegment : public wrapperLayer {
 public:
  withUserSegment(Error cause, std::string segment, bool dev);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string segment;
  const bool dev;
};

class withTags : public wrapperLayer {
 public:
  withTags(Error cause, std::map<std::string, std::string> tags);
  void FormatLayer(LayerPrinter& p) const override;
  const std::map<std::string, std::string> tags;
};

class withSampleRate : public wrapperLayer {
 public:
  withSampleRate(Error cause, double rate);
  void FormatLayer(LayerPrinter& p) const override;
  const double rate;
};

class withEventID : public wrapperLayer {
 public:
  withEventID(Error cause, std::optional<std::string> event_id);
  void FormatLayer(LayerPrinter& p) const override;
  const std::optional<std::string> eventID;
};

class withLocalErrorID : public wrapperLayer {
 public:
  withLocalErrorID(Error cause, std::string id);
  void FormatLayer(LayerPrinter& p) const override;
  const std::string id;
};

class withSeverity : public wrapperLayer {
 public:
  withSeverity(Error cause, std::string severity);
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
