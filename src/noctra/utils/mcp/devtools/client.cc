#include "noctra/utils/mcp/devtools/client.h"

#include <utility>

#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/sync/select.h"

namespace hov::devtools {

Result<nlohmann::json> ParseMessage(std::string_view text) {
  // The program's one reader: linear, nesting bounded before anything deeper is built, and
  // nothing after the value (a NUL byte included).
  Result<nlohmann::json> value = json::Parse<nlohmann::json>(text, {.max_depth = kMaxMessageDepth});
  if (!value.ok()) {
    const auto* syntax = As<json::SyntaxError>(value.error());
    if (syntax != nullptr && syntax->What.starts_with("nesting deeper than")) {
      return Errorf("devtools message nested deeper than %d", kMaxMessageDepth);
    }
    return New("devtools message is not valid JSON");
  }
  if (!value->is_object()) return New("devtools message is not a JSON object");
  return value;
}

std::string ProtocolError::Message() const {
  std::string text = Sprintf("%s (%d)", message_, code_);
  if (!data_.empty()) text += ": " + data_;
  return text;
}

Result<nlohmann::json> Subscription::Next(const Context& ctx) {
  std::optional<nlohmann::json> event;
  bool got = false;
  Error err;
  Select({OnRecv(state_->events,
                 [&](std::optional<nlohmann::json> e) {
                   got = true;
                   event = std::move(e);
                 }),
          OnRecv(ctx.Done(), [&] { err = ctx.Err(); })});
  if (!got) return err;
  if (!event) {
    if (state_->overflowed.load()) {
      return Errorf("devtools events %s: subscriber fell behind", state_->method);
    }
    return Errorf("devtools events %s: connection closed", state_->method);
  }
  return std::move(*event);
}

Result<std::unique_ptr<Client>> Client::Dial(const Context& ctx, std::string_view url,
                                             const DialOptions& options) {
  std::unique_ptr<Client> client(new Client());
  Client* raw = client.get();
  HOV_ASSIGN_OR_RETURN(
      client->conn_,
      WebSocket::Dial(
          ctx, url, options, [raw](std::string text) { raw->OnMessage(std::move(text)); },
          [raw](Error why) { raw->OnClosed(std::move(why)); }));
  return client;
}

Client::~Client() { Close(); }

void Client::Close() {
  if (conn_) conn_->Close();
  OnClosed(New("devtools connection closed"));
}

Result<nlohmann::json> Client::Call(const Context& ctx, std::string_view method,
                                    std::string_view params_json) {
  int64_t id = next_id_.fetch_add(1);
  auto pending = std::make_shared<Pending>();
  {
    absl::MutexLock lock(&mu_);
    if (is_closed_) return Errorf("devtools %s: %w", method, closed_);
    pending_[id] = pending;
  }
  std::string message;
  message.reserve(params_json.size() + method.size() + 48);
  message += "{\"id\":";
  message += std::to_string(id);
  message += ",\"method\":";
  json::AppendQuoted(message, method);
  message += ",\"params\":";
  message += params_json.empty() ? std::string_view("{}") : params_json;
  message += '}';
  auto forget = [&] {
    absl::MutexLock lock(&mu_);
    pending_.erase(id);
  };
  if (Error err = conn_->Send(ctx, std::move(message))) {
    forget();
    return Errorf("devtools %s: %w", method, err);
  }
  Error cancelled;
  Select({OnRecv(pending->done), OnRecv(ctx.Done(), [&] { cancelled = ctx.Err(); })});
  if (!pending->done.HasFired()) {
    forget();
    return Errorf("devtools %s: %w", method, cancelled);
  }
  if (!pending->reply.ok()) return Errorf("devtools %s: %w", method, pending->reply.error());
  return std::move(pending->reply);
}

Subscription Client::Subscribe(std::string method, size_t capacity) {
  auto state = std::make_shared<Subscription::State>();
  state->events = Channel<nlohmann::json>::Make(capacity);
  state->method = std::move(method);
  absl::MutexLock lock(&mu_);
  if (is_closed_) {
    state->events.Close();
  } else {
    subscriptions_.push_back(state);
  }
  return Subscription(state);
}

void Client::OnMessage(std::string text) {
  Result<nlohmann::json> parsed = ParseMessage(text);
  text = std::string();
  if (!parsed.ok()) return;  // nothing to match it to; the caller's call times out by ctx
  nlohmann::json& message = *parsed;
  auto id_it = message.find("id");
  if (id_it != message.end()) {
    if (!id_it->is_number_integer()) return;
    std::shared_ptr<Pending> pending;
    {
      absl::MutexLock lock(&mu_);
      auto it = pending_.find(id_it->get<int64_t>());
      if (it == pending_.end()) return;
      pending = std::move(it->second);
      pending_.erase(it);
    }
    auto error_it = message.find("error");
    if (error_it != message.end() && error_it->is_object()) {
      const nlohmann::json& e = *error_it;
      int64_t code = e.value("code", nlohmann::json()).is_number_integer() ? e["code"].get<int64_t>() : 0;
      std::string msg = e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
      std::string data = e.contains("data") && e["data"].is_string() ? e["data"].get<std::string>() : "";
      pending->reply = MakeError<ProtocolError>(code, std::move(msg), std::move(data));
    } else {
      auto result_it = message.find("result");
      pending->reply = result_it != message.end() ? std::move(*result_it) : nlohmann::json::object();
    }
    pending->done.Fire();
    return;
  }
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string()) return;
  const std::string& method = method_it->get_ref<const std::string&>();
  auto params_it = message.find("params");
  nlohmann::json params = params_it != message.end() ? std::move(*params_it) : nlohmann::json::object();
  absl::MutexLock lock(&mu_);
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    Subscription::State& sub = **it;
    if (sub.method != method) {
      ++it;
      continue;
    }
    nlohmann::json copy = params;
    if (SendResult sent = sub.events.TrySend(copy); sent != SendResult::kSent) {
      // A subscriber that fell this far behind loses its subscription; one that closed its own
      // queue is simply gone.
      if (sent == SendResult::kFull) {
        sub.overflowed.store(true);
        sub.events.Close();
      }
      it = subscriptions_.erase(it);
      continue;
    }
    ++it;
  }
}

void Client::OnClosed(Error why) {
  absl::flat_hash_map<int64_t, std::shared_ptr<Pending>> pending;
  std::vector<std::shared_ptr<Subscription::State>> subscriptions;
  {
    absl::MutexLock lock(&mu_);
    if (is_closed_) return;
    is_closed_ = true;
    closed_ = why ? why : New("devtools connection closed");
    pending.swap(pending_);
    subscriptions.swap(subscriptions_);
    why = closed_;
  }
  for (auto& [id, p] : pending) {
    p->reply = why;
    p->done.Fire();
  }
  for (auto& sub : subscriptions) sub->events.Close();
}

}  // namespace hov::devtools
