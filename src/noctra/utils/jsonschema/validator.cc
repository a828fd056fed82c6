#include "noctra/utils/jsonschema/validator.h"

#include <cmath>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/utf8/utf8.h"
#include "re2/re2.h"

namespace hov::jsonschema {

using Json = nlohmann::ordered_json;

namespace {

bool ScalarEqual(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<uint64_t>() == b.get<uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      return s.get<int64_t>() >= 0 && static_cast<uint64_t>(s.get<int64_t>()) == u.get<uint64_t>();
    }
    return a.get<int64_t>() == b.get<int64_t>();
  }
  return a == b;
}

}  // namespace

// Walks both values with a stack of its own: a value built in memory may nest deeper than any
// thread's stack.
bool JsonEqual(const Json& a, const Json& b) {
  std::vector<std::pair<const Json*, const Json*>> pending = {{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->is_number() && y->is_number()) {
      if (!ScalarEqual(*x, *y)) return false;
      continue;
    }
    if (x->type() != y->type()) return false;
    if (x->is_array()) {
      if (x->size() != y->size()) return false;
      for (size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (x->is_object()) {
      if (x->size() != y->size()) return false;
      for (auto it = x->begin(); it != x->end(); ++it) {
        auto other = y->find(it.key());
        if (other == y->end()) return false;
        pending.emplace_back(&it.value(), &*other);
      }
    } else if (!ScalarEqual(*x, *y)) {
      return false;
    }
  }
  return true;
}

namespace {


// The references being followed on this thread, as (target schema, value) pairs. Following a
// reference that is already being followed for the same value can never end (for example
// {"$ref": "#"}); such a schema fails validation instead of exhausting the stack.
thread_local std::vector<std::pair<const Json*, const Json*>> t_active_refs;

class ActiveRef {
 public:
  ActiveRef(const Json* schema, const Json* value) { t_active_refs.emplace_back(schema, value); }
  ~ActiveRef() { t_active_refs.pop_back(); }
  ActiveRef(const ActiveRef&) = delete;
  ActiveRef& operator=(const ActiveRef&) = delete;

  static bool Contains(const Json* schema, const Json* value) {
    for (const auto& [s, v] : t_active_refs) {
      if (s == schema && v == value) return true;
    }
    return false;
  }
};

// The work of the validation running on this thread. Following references can fan out (each
// of n definitions naming the next one twice costs 2^n), and a chain of references can go deep
// without consuming the value, so one validation gets a bounded number of schema applications
// and a bounded nesting of them; beyond either it fails with a clear error.
struct Walk {
  int depth = 0;
  int64_t steps = 0;
  Error exceeded;
};
thread_local Walk* t_walk = nullptr;

// One schema application: counts it and refuses it when the validation is over its bounds.
class Step {
 public:
  Step() : walk_(t_walk) {
    if (walk_ == nullptr) return;
    ++walk_->depth;
    if (walk_->exceeded) return;
    if (++walk_->steps > kMaxValidationSteps) {
      walk_->exceeded = Errorf("jsonschema: validation needs more than %d steps",
                               kMaxValidationSteps);
    } else if (walk_->depth > json::kMaxDepth) {
      walk_->exceeded = Errorf("jsonschema: schema applications nest deeper than %d levels",
                               json::kMaxDepth);
    }
  }
  ~Step() {
    if (walk_ != nullptr) --walk_->depth;
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  bool Refused() const { return walk_ != nullptr && walk_->exceeded; }

 private:
  Walk* walk_;
};

// A hash that agrees with JsonEqual: numbers hash by value, object members in any order.
size_t JsonHash(const Json& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    if (d == 0) d = 0;  // -0 equals 0
    return absl::HashOf(d);
  }
  if (v.is_array()) {
    size_t h = absl::HashOf(size_t{1}, v.size());
    for (const auto& e : v) h = absl::HashOf(h, JsonHash(e));
    return h;
  }
  if (v.is_object()) {
    size_t sum = 0;
    for (auto it = v.begin(); it != v.end(); ++it) sum += absl::HashOf(it.key(), JsonHash(*it));
    return absl::HashOf(size_t{2}, v.size(), sum);
  }
  if (v.is_string()) return absl::HashOf(v.get_ref<const std::string&>());
  if (v.is_boolean()) return absl::HashOf(size_t{3}, v.get<bool>());
  return absl::HashOf(size_t{4});
}

// The first pair (i, j), i < j, of equal items, by smallest j; none when all are distinct.
std::optional<std::pair<size_t, size_t>> FirstDuplicate(const Json& items) {
  absl::flat_hash_map<size_t, std::vector<size_t>> seen;
  for (size_t j = 0; j < items.size(); ++j) {
    std::vector<size_t>& same_hash = seen[JsonHash(items[j])];
    for (size_t i : same_hash) {
      if (JsonEqual(items[i], items[j])) return std::make_pair(i, j);
    }
    same_hash.push_back(j);
  }
  return std::nullopt;
}

// Whether integer v is a multiple of integer m > 0, exact over the whole int64 and uint64
// ranges: both as magnitudes, so neither the signed remainder's overflow (INT64_MIN % -1) nor
// a wrapped unsigned value can occur.
bool IntegerMultiple(const Json& v, const Json& m) {
  uint64_t divisor = m.get<uint64_t>();
  uint64_t magnitude;
  if (v.is_number_unsigned()) {
    magnitude = v.get<uint64_t>();
  } else {
    int64_t i = v.get<int64_t>();
    magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  }
  return magnitude % divisor == 0;
}

std::string PointerEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
  return out;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int j = 1; j <= 2; ++j) {
        char c = s[i + j];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= c - '0';
        else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
        else ok = false;
      }
      if (ok) {
        out.push_back(static_cast<char>(v));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The base of a reference: everything before the '#'; a relative reference replaces the last
// segment of the base URI.
std::string ResolveURI(const std::string& base, const std::string& ref) {
  if (ref.empty()) return base;
  if (ref.find("://") != std::string::npos || ref.rfind("urn:", 0) == 0) return ref;
  if (ref[0] == '#') return base.substr(0, base.find('#')) + ref;
  std::string b = base.substr(0, base.find('#'));
  if (ref[0] == '/') {
    size_t scheme = b.find("://");
    size_t host_end = scheme == std::string::npos ? 0 : b.find('/', scheme + 3);
    return (host_end == std::string::npos ? b : b.substr(0, host_end)) + ref;
  }
  size_t slash = b.rfind('/');
  return (slash == std::string::npos ? std::string() : b.substr(0, slash + 1)) + ref;
}

using Fail = std::function<bool(const std::string&)>;

struct Eval {
  std::set<std::string> props;
  size_t items = 0;  // items [0, items) evaluated
  bool all_items = false;
  void Merge(const Eval& o) {
    props.insert(o.props.begin(), o.props.end());
    items = std::max(items, o.items);
    all_items = all_items || o.all_items;
  }
};

class Compiled final : public CompiledSchema {
 public:
  Compiled(Json doc, std::string location) : doc_(std::move(doc)), location_(std::move(location)) {}

  Error Init() {
    if (json::DeeperThan(doc_, json::kMaxDepth)) {
      return Errorf("jsonschema: schema nests deeper than %d levels", json::kMaxDepth);
    }
    Index(doc_, location_, "");
    return Check(doc_, location_);
  }

  Error Validate(const Json& value) const override {
    if (json::DeeperThan(value, json::kMaxDepth)) {
      return Errorf("jsonschema: value nests deeper than %d levels", json::kMaxDepth);
    }
    std::vector<std::string> errors;
    Eval ev;
    Walk walk;
    Walk* outer = std::exchange(t_walk, &walk);
    Run(doc_, location_, "#", value, "", ev, &errors);
    t_walk = outer;
    if (walk.exceeded) return walk.exceeded;
    if (errors.empty()) return Error();
    std::string msg = "jsonschema validation failed with '" + location_ + "#'";
    for (const auto& e : errors) msg += "\n- " + e;
    return New(msg);
  }

 private:
  // Records every subschema under its canonical URIs (pointer form, $id, $anchor).
  void Index(const Json& s, const std::string& base, const std::string& pointer) {
    if (!s.is_object()) {
      if (s.is_boolean()) by_uri_[base.substr(0, base.find('#')) + "#" + pointer] = {&s, base};
      return;
    }
    std::string cur = base;
    auto id = s.find("$id");
    if (id != s.end() && id->is_string()) {
      cur = ResolveURI(base, id->get<std::string>());
      cur = cur.substr(0, cur.find('#'));
      by_uri_[cur + "#"] = {&s, cur};
    }
    by_uri_[base.substr(0, base.find('#')) + "#" + pointer] = {&s, cur};
    auto anchor = s.find("$anchor");
    if (anchor != s.end() && anchor->is_string()) {
      by_uri_[cur.substr(0, cur.find('#')) + "#" + anchor->get<std::string>()] = {&s, cur};
    }
    auto dyn = s.find("$dynamicAnchor");
    if (dyn != s.end() && dyn->is_string()) {
      by_uri_[cur.substr(0, cur.find('#')) + "#" + dyn->get<std::string>()] = {&s, cur};
    }
    // A subschema with its own $id starts pointer paths afresh from that resource.
    std::string base_for_children = base;
    std::string ptr = pointer;
    if (id != s.end() && id->is_string()) {
      base_for_children = cur;
      ptr = "";
    }
    for (const auto& [k, v] : s.items()) {
      std::string p = ptr + "/" + PointerEscape(k);
      if (k == "properties" || k == "patternProperties" || k == "$defs" || k == "definitions" ||
          k == "dependentSchemas" || k == "dependencies") {
        if (!v.is_object()) continue;
        for (const auto& [name, sub] : v.items()) {
          Index(sub, base_for_children, p + "/" + PointerEscape(name));
        }
      } else if (k == "allOf" || k == "anyOf" || k == "oneOf" || k == "prefixItems" ||
                 (k == "items" && v.is_array())) {
        if (!v.is_array()) continue;
        for (size_t i = 0; i < v.size(); ++i) {
          Index(v[i], base_for_children, p + "/" + std::to_string(i));
        }
      } else if (k == "not" || k == "if" || k == "then" || k == "else" || k == "items" ||
                 k == "contains" || k == "additionalProperties" || k == "propertyNames" ||
                 k == "unevaluatedProperties" || k == "unevaluatedItems" ||
                 k == "additionalItems" || k == "contentSchema") {
        Index(v, base_for_children, p);
      }
    }
  }

  struct Target {
    const Json* schema = nullptr;
    std::string base;
  };

  const Target* Resolve(const std::string& base, const std::string& ref) const {
    std::string uri = ResolveURI(base, ref);
    if (uri.find('#') == std::string::npos) uri += "#";
    size_t hash = uri.find('#');
    std::string frag = PercentDecode(uri.substr(hash + 1));
    uri = uri.substr(0, hash + 1) + frag;
    auto it = by_uri_.find(uri);
    if (it != by_uri_.end()) return &it->second;
    return nullptr;
  }

  const RE2* Regex(const std::string& pattern) const {
    auto it = regex_.find(pattern);
    return it == regex_.end() ? nullptr : it->second.get();
  }

  Error Check(const Json& s, const std::string& base) {
    if (s.is_boolean()) return Error();
    if (!s.is_object()) return Errorf("jsonschema: invalid schema: %s", json::Encode(s));
    std::string cur = base;
    auto id = s.find("$id");
    if (id != s.end() && id->is_string()) cur = ResolveURI(base, id->get<std::string>());
    for (const auto& [k, v] : s.items()) {
      if (k == "$ref" || k == "$dynamicRef") {
        if (!v.is_string()) return Errorf("jsonschema: %s must be a string", k);
        if (Resolve(cur, v.get<std::string>()) == nullptr) {
          return Errorf("jsonschema: cannot resolve reference %q", v.get<std::string>());
        }
      } else if (k == "type") {
        static const std::set<std::string> kTypes = {"null",   "boolean", "object", "array",
                                                     "number", "string",  "integer"};
        std::vector<Json> types;
        if (v.is_array()) types.assign(v.begin(), v.end());
        else types.push_back(v);
        for (const auto& t : types) {
          if (!t.is_string() || kTypes.count(t.get<std::string>()) == 0) {
            return Errorf("jsonschema: invalid type %s", json::Encode(t));
          }
        }
      } else if (k == "pattern") {
        if (!v.is_string()) return New("jsonschema: pattern must be a string");
        HOV_RETURN_IF_ERROR(AddRegex(v.get<std::string>()));
      } else if (k == "patternProperties") {
        if (!v.is_object()) return New("jsonschema: patternProperties must be an object");
        for (const auto& [p, sub] : v.items()) {
          HOV_RETURN_IF_ERROR(AddRegex(p));
          HOV_RETURN_IF_ERROR(Check(sub, cur));
        }
      } else if (k == "properties" || k == "$defs" || k == "definitions" ||
                 k == "dependentSchemas") {
        if (!v.is_object()) return Errorf("jsonschema: %s must be an object", k);
        for (const auto& [name, sub] : v.items()) HOV_RETURN_IF_ERROR(Check(sub, cur));
      } else if (k == "allOf" || k == "anyOf" || k == "oneOf" || k == "prefixItems") {
        if (!v.is_array() || v.empty()) return Errorf("jsonschema: %s must be a non-empty array", k);
        for (const auto& sub : v) HOV_RETURN_IF_ERROR(Check(sub, cur));
      } else if (k == "items" && v.is_array()) {
        for (const auto& sub : v) HOV_RETURN_IF_ERROR(Check(sub, cur));
      } else if (k == "not" || k == "if" || k == "then" || k == "else" || k == "items" ||
                 k == "contains" || k == "additionalProperties" || k == "propertyNames" ||
                 k == "unevaluatedProperties" || k == "unevaluatedItems" ||
                 k == "additionalItems") {
        HOV_RETURN_IF_ERROR(Check(v, cur));
      } else if (k == "required" && !v.is_array()) {
        return New("jsonschema: required must be an array");
      } else if (k == "enum" && !v.is_array()) {
        return New("jsonschema: enum must be an array");
      } else if ((k == "minimum" || k == "maximum" || k == "exclusiveMinimum" ||
                  k == "exclusiveMaximum" || k == "multipleOf") &&
                 !v.is_number() && !v.is_boolean()) {
        return Errorf("jsonschema: %s must be a number", k);
      }
    }
    return Error();
  }

  Error AddRegex(const std::string& pattern) {
    if (regex_.contains(pattern)) return Error();
    RE2::Options opts;
    opts.set_log_errors(false);
    auto re = std::make_unique<RE2>(pattern, opts);
    if (!re->ok()) return Errorf("jsonschema: invalid pattern %q: %s", pattern, re->error());
    regex_.emplace(pattern, std::move(re));
    return Error();
  }

  static bool IsType(const Json& v, const std::string& t) {
    if (t == "null") return v.is_null();
    if (t == "boolean") return v.is_boolean();
    if (t == "object") return v.is_object();
    if (t == "array") return v.is_array();
    if (t == "string") return v.is_string();
    if (t == "number") return v.is_number();
    if (t == "integer") {
      if (v.is_number_integer()) return true;
      if (v.is_number_float()) {
        double d = v.get<double>();
        return std::isfinite(d) && d == std::floor(d);
      }
    }
    return false;
  }

  static std::string KindOf(const Json& v) {
    if (v.is_number_integer()) return "integer";
    if (v.is_number_float()) return IsType(v, "integer") ? "integer" : "number";
    return v.type_name();
  }

  static double Num(const Json& v) { return v.get<double>(); }

  // Validates v against s; appends failures to errors when given. Returns success.
  bool Run(const Json& s, const std::string& base, const std::string& kw_path, const Json& v,
           const std::string& at, Eval& ev, std::vector<std::string>* errors) const {
    Step step;
    if (step.Refused()) return false;
    Fail fail = [&](const std::string& msg) {
      if (errors) errors->push_back("at '" + at + "': " + msg);
      return false;
    };
    if (s.is_boolean()) {
      if (s.get<bool>()) return true;
      return fail("false schema allows nothing");
    }
    if (!s.is_object()) return true;
    std::string cur = base;
    auto id = s.find("$id");
    if (id != s.end() && id->is_string()) cur = ResolveURI(base, id->get<std::string>());
    bool ok = true;

    for (const char* refkw : {"$ref", "$dynamicRef"}) {
      auto ref = s.find(refkw);
      if (ref != s.end() && ref->is_string()) {
        const Target* t = Resolve(cur, ref->get<std::string>());
        Eval sub;
        if (t == nullptr) {
          ok = fail("unresolved reference " + ref->get<std::string>());
        } else if (ActiveRef::Contains(t->schema, &v)) {
          ok = fail("reference " + ref->get<std::string>() +
                    " loops back without consuming the value");
        } else {
          ActiveRef active(t->schema, &v);
          if (!Run(*t->schema, t->base, kw_path + "/" + refkw, v, at, sub, errors)) {
            ok = false;
          } else {
            ev.Merge(sub);
          }
        }
      }
    }

    if (auto t = s.find("type"); t != s.end()) {
      bool match = false;
      if (t->is_string()) {
        match = IsType(v, t->get<std::string>());
      } else if (t->is_array()) {
        for (const auto& e : *t) match = match || (e.is_string() && IsType(v, e.get<std::string>()));
      }
      if (!match) ok = fail("got " + KindOf(v) + ", want " + json::Encode(*t));
    }
    if (auto e = s.find("enum"); e != s.end() && e->is_array()) {
      bool match = false;
      for (const auto& c : *e) match = match || JsonEqual(c, v);
      if (!match) ok = fail("value must be one of " + json::Encode(*e));
    }
    if (auto c = s.find("const"); c != s.end() && !JsonEqual(*c, v)) {
      ok = fail("value must be " + json::Encode(*c));
    }

    // Applicators.
    if (auto a = s.find("allOf"); a != s.end() && a->is_array()) {
      for (size_t i = 0; i < a->size(); ++i) {
        Eval sub;
        if (Run((*a)[i], cur, kw_path + "/allOf/" + std::to_string(i), v, at, sub, errors)) {
          ev.Merge(sub);
        } else {
          ok = false;
        }
      }
    }
    if (auto a = s.find("anyOf"); a != s.end() && a->is_array()) {
      bool any = false;
      for (size_t i = 0; i < a->size(); ++i) {
        Eval sub;
        if (Run((*a)[i], cur, kw_path, v, at, sub, nullptr)) {
          any = true;
          ev.Merge(sub);
        }
      }
      if (!any) ok = fail("anyOf failed: value matches none of the alternatives");
    }
    if (auto a = s.find("oneOf"); a != s.end() && a->is_array()) {
      int matched = 0;
      Eval merged;
      for (size_t i = 0; i < a->size(); ++i) {
        Eval sub;
        if (Run((*a)[i], cur, kw_path, v, at, sub, nullptr)) {
          ++matched;
          merged.Merge(sub);
        }
      }
      if (matched != 1) {
        ok = fail(matched == 0 ? "oneOf failed: value matches none of the alternatives"
                               : "oneOf failed: value matches more than one alternative");
      } else {
        ev.Merge(merged);
      }
    }
    if (auto n = s.find("not"); n != s.end()) {
      Eval sub;
      if (Run(*n, cur, kw_path, v, at, sub, nullptr)) ok = fail("not failed: value matches");
    }
    if (auto i = s.find("if"); i != s.end()) {
      Eval sub;
      if (Run(*i, cur, kw_path, v, at, sub, nullptr)) {
        ev.Merge(sub);
        if (auto t = s.find("then"); t != s.end()) {
          Eval tsub;
          if (Run(*t, cur, kw_path + "/then", v, at, tsub, errors)) ev.Merge(tsub);
          else ok = false;
        }
      } else if (auto e = s.find("else"); e != s.end()) {
        Eval esub;
        if (Run(*e, cur, kw_path + "/else", v, at, esub, errors)) ev.Merge(esub);
        else ok = false;
      }
    }

    if (v.is_string()) ok = RunString(s, v, fail) && ok;
    if (v.is_number()) ok = RunNumber(s, v, fail) && ok;
    if (v.is_object()) ok = RunObject(s, cur, kw_path, v, at, ev, errors, fail) && ok;
    if (v.is_array()) ok = RunArray(s, cur, kw_path, v, at, ev, errors, fail) && ok;
    return ok;
  }

  bool RunString(const Json& s, const Json& v, const Fail& fail) const {
    bool ok = true;
    const auto& str = v.get_ref<const std::string&>();
    size_t len = utf8::RuneCount(str);
    if (auto m = s.find("minLength"); m != s.end() && m->is_number() && len < Num(*m)) {
      ok = fail("length must be >= " + json::Encode(*m) + ", but got " + std::to_string(len));
    }
    if (auto m = s.find("maxLength"); m != s.end() && m->is_number() && len > Num(*m)) {
      ok = fail("length must be <= " + json::Encode(*m) + ", but got " + std::to_string(len));
    }
    if (auto p = s.find("pattern"); p != s.end() && p->is_string()) {
      const RE2* re = Regex(p->get<std::string>());
      if (re != nullptr && !RE2::PartialMatch(str, *re)) {
        ok = fail("does not match pattern " + json::Quote(p->get<std::string>()));
      }
    }
    return ok;
  }

  bool RunNumber(const Json& s, const Json& v, const Fail& fail) const {
    bool ok = true;
    double d = Num(v);
    auto bound = [&](const char* kw, auto cmp, const char* text) {
      auto m = s.find(kw);
      if (m == s.end() || !m->is_number()) return;
      if (!cmp(d, Num(*m))) ok = fail(std::string("must be ") + text + " " + json::Encode(*m));
    };
    bound("minimum", [](double a, double b) { return a >= b; }, ">=");
    bound("maximum", [](double a, double b) { return a <= b; }, "<=");
    bound("exclusiveMinimum", [](double a, double b) { return a > b; }, ">");
    bound("exclusiveMaximum", [](double a, double b) { return a < b; }, "<");
    if (auto m = s.find("multipleOf"); m != s.end() && m->is_number() && Num(*m) > 0) {
      bool multiple;
      if (v.is_number_integer() && m->is_number_integer()) {
        multiple = IntegerMultiple(v, *m);
      } else {
        double q = d / Num(*m);
        multiple = std::isfinite(q) && std::fabs(q - std::round(q)) < 1e-9;
      }
      if (!multiple) ok = fail("must be a multiple of " + json::Encode(*m));
    }
    return ok;
  }

  bool RunObject(const Json& s, const std::string& cur, const std::string& kw_path, const Json& v,
                 const std::string& at, Eval& ev, std::vector<std::string>* errors,
                 const Fail& fail) const {
    bool ok = true;
    if (auto r = s.find("required"); r != s.end() && r->is_array()) {
      std::vector<std::string> missing;
      for (const auto& name : *r) {
        if (name.is_string() && !v.contains(name.get<std::string>())) {
          missing.push_back(name.get<std::string>());
        }
      }
      if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + json::Quote(m);
        ok = fail("missing properties: " + list);
      }
    }
    if (auto m = s.find("minProperties"); m != s.end() && m->is_number() && v.size() < Num(*m)) {
      ok = fail("must have >= " + json::Encode(*m) + " properties");
    }
    if (auto m = s.find("maxProperties"); m != s.end() && m->is_number() && v.size() > Num(*m)) {
      ok = fail("must have <= " + json::Encode(*m) + " properties");
    }
    if (auto d = s.find("dependentRequired"); d != s.end() && d->is_object()) {
      for (const auto& [name, list] : d->items()) {
        if (!v.contains(name) || !list.is_array()) continue;
        for (const auto& dep : list) {
          if (dep.is_string() && !v.contains(dep.get<std::string>())) {
            ok = fail("property " + json::Quote(dep.get<std::string>()) + " is required when " +
                      json::Quote(name) + " is present");
          }
        }
      }
    }
    auto deps = [&](const char* kw) {
      auto d = s.find(kw);
      if (d == s.end() || !d->is_object()) return;
      for (const auto& [name, dep] : d->items()) {
        if (!v.contains(name)) continue;
        if (dep.is_array()) {
          for (const auto& n : dep) {
            if (n.is_string() && !v.contains(n.get<std::string>())) {
              ok = fail("property " + json::Quote(n.get<std::string>()) + " is required when " +
                        json::Quote(name) + " is present");
            }
          }
          continue;
        }
        Eval sub;
        if (Run(dep, cur, kw_path, v, at, sub, errors)) ev.Merge(sub);
        else ok = false;
      }
    };
    deps("dependentSchemas");
    deps("dependencies");
    if (auto pn = s.find("propertyNames"); pn != s.end()) {
      for (const auto& [name, unused] : v.items()) {
        Eval sub;
        if (!Run(*pn, cur, kw_path, Json(name), at, sub, errors)) ok = false;
      }
    }
    auto props = s.find("properties");
    auto pats = s.find("patternProperties");
    auto addl = s.find("additionalProperties");
    std::vector<std::string> extra;
    for (const auto& [name, pv] : v.items()) {
      std::string child = at + "/" + PointerEscape(name);
      bool matched = false;
      if (props != s.end() && props->is_object()) {
        if (auto p = props->find(name); p != props->end()) {
          matched = true;
          Eval sub;
          if (!Run(*p, cur, kw_path, pv, child, sub, errors)) ok = false;
        }
      }
      if (pats != s.end() && pats->is_object()) {
        for (const auto& [pat, ps] : pats->items()) {
          const RE2* re = Regex(pat);
          if (re == nullptr || !RE2::PartialMatch(name, *re)) continue;
          matched = true;
          Eval sub;
          if (!Run(ps, cur, kw_path, pv, child, sub, errors)) ok = false;
        }
      }
      if (matched) {
        ev.props.insert(name);
        continue;
      }
      if (addl != s.end()) {
        ev.props.insert(name);
        if (addl->is_boolean() && !addl->get<bool>()) {
          extra.push_back(name);
        } else {
          Eval sub;
          if (!Run(*addl, cur, kw_path, pv, child, sub, errors)) ok = false;
        }
      }
    }
    if (!extra.empty()) {
      std::string list;
      for (const auto& e : extra) list += (list.empty() ? "" : ", ") + json::Quote(e);
      ok = fail("additional properties " + list + " not allowed");
    }
    if (auto u = s.find("unevaluatedProperties"); u != s.end()) {
      for (const auto& [name, pv] : v.items()) {
        if (ev.props.count(name) != 0) continue;
        Eval sub;
        if (!Run(*u, cur, kw_path, pv, at + "/" + PointerEscape(name), sub, nullptr)) {
          ok = fail("unevaluated property " + json::Quote(name) + " not allowed");
        }
        ev.props.insert(name);
      }
    }
    return ok;
  }

  bool RunArray(const Json& s, const std::string& cur, const std::string& kw_path, const Json& v,
                const std::string& at, Eval& ev, std::vector<std::string>* errors,
                const Fail& fail) const {
    bool ok = true;
    if (auto m = s.find("minItems"); m != s.end() && m->is_number() && v.size() < Num(*m)) {
      ok = fail("must have >= " + json::Encode(*m) + " items, but got " + std::to_string(v.size()));
    }
    if (auto m = s.find("maxItems"); m != s.end() && m->is_number() && v.size() > Num(*m)) {
      ok = fail("must have <= " + json::Encode(*m) + " items, but got " + std::to_string(v.size()));
    }
    if (auto u = s.find("uniqueItems"); u != s.end() && u->is_boolean() && u->get<bool>()) {
      if (auto dup = FirstDuplicate(v)) {
        ok = fail("items at " + std::to_string(dup->first) + " and " +
                  std::to_string(dup->second) + " are equal");
      }
    }
    size_t tuple = 0;
    const Json* prefix = nullptr;
    const Json* rest = nullptr;
    if (auto p = s.find("prefixItems"); p != s.end() && p->is_array()) prefix = &*p;
    if (auto it = s.find("items"); it != s.end()) {
      if (it->is_array()) {
        prefix = &*it;  // the older drafts' tuple form
        if (auto a = s.find("additionalItems"); a != s.end()) rest = &*a;
      } else {
        rest = &*it;
      }
    }
    if (prefix != nullptr) {
      tuple = std::min(prefix->size(), v.size());
      for (size_t i = 0; i < tuple; ++i) {
        Eval sub;
        if (!Run((*prefix)[i], cur, kw_path, v[i], at + "/" + std::to_string(i), sub, errors)) {
          ok = false;
        }
      }
      ev.items = std::max(ev.items, tuple);
    }
    if (rest != nullptr) {
      for (size_t i = tuple; i < v.size(); ++i) {
        Eval sub;
        if (!Run(*rest, cur, kw_path, v[i], at + "/" + std::to_string(i), sub, errors)) {
          ok = false;
        }
      }
      ev.all_items = true;
    }
    if (auto c = s.find("contains"); c != s.end()) {
      uint64_t count = 0;
      for (size_t i = 0; i < v.size(); ++i) {
        Eval sub;
        if (Run(*c, cur, kw_path, v[i], at, sub, nullptr)) ++count;
      }
      // Compared as numbers, never cast: the schema's value may be negative, fractional or huge.
      double min = 1;
      std::string min_text = "1";
      if (auto m = s.find("minContains"); m != s.end() && m->is_number()) {
        min = Num(*m);
        min_text = json::Encode(*m);
      }
      if (static_cast<double>(count) < min) {
        ok = fail("must contain at least " + min_text + " matching items");
      }
      if (auto m = s.find("maxContains"); m != s.end() && m->is_number() && count > Num(*m)) {
        ok = fail("must contain at most " + json::Encode(*m) + " matching items");
      }
    }
    if (auto u = s.find("unevaluatedItems"); u != s.end() && !ev.all_items) {
      for (size_t i = ev.items; i < v.size(); ++i) {
        Eval sub;
        if (!Run(*u, cur, kw_path, v[i], at + "/" + std::to_string(i), sub, nullptr)) {
          ok = fail("unevaluated item " + std::to_string(i) + " not allowed");
        }
      }
      ev.all_items = true;
    }
    return ok;
  }

  Json doc_;
  std::string location_;
  std::map<std::string, Target> by_uri_;
  absl::flat_hash_map<std::string, std::unique_ptr<RE2>> regex_;
};

}  // namespace

Result<std::shared_ptr<const CompiledSchema>> Compile(Json document, std::string_view location) {
  auto c = std::make_shared<Compiled>(std::move(document), std::string(location));
  HOV_RETURN_IF_ERROR(c->Init());
  return std::shared_ptr<const CompiledSchema>(std::move(c));
}

}  // namespace hov::jsonschema
