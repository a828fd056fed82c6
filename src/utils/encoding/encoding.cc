#include "utils/encoding/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utypes.h>

#include <memory>

#include "utils/errorreport/errorreport.h"
#include "base/utf8/utf8.h"

namespace hov::utils {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

Error IcuError(std::string_view what, UErrorCode code) {
  return errorreport::UnredactError(Errorf("%s: %s", what, u_errorName(code)));
}

struct DetectorCloser {
  void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

Result<std::string> GetUTF8Encoding(std::string_view bytes) {
  if (utf8::Valid(bytes)) return std::string(bytes);

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorCloser> det(ucsdet_open(&status));
  if (U_FAILURE(status)) return IcuError("charset detector", status);
  // Text mode: markup is not stripped before detection.
  ucsdet_enableInputFilter(det.get(), false);
  ucsdet_setText(det.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  const UCharsetMatch* match = ucsdet_detect(det.get(), &status);
  if (U_FAILURE(status) || match == nullptr) {
    return IcuError("charset detection", U_FAILURE(status) ? status : U_INVALID_FORMAT_ERROR);
  }
  int32_t confidence = ucsdet_getConfidence(match, &status);
  const char* name = ucsdet_getName(match, &status);
  if (U_FAILURE(status)) return IcuError("charset detection", status);
  if (confidence < kMinCharsetConfidence) return errors::WithStack(ErrCharsetLowConfidence);

  // The registry lookup: the name must be a known IANA character-set name.
  UErrorCode lookup = U_ZERO_ERROR;
  const char* iana = ucnv_getStandardName(name, "IANA", &lookup);
  if (iana == nullptr || U_FAILURE(lookup)) {
    return errorreport::UnredactError(Errorf("ianaindex: invalid encoding name %q", name));
  }
  UErrorCode open_status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(iana, &open_status));
  if (U_FAILURE(open_status)) {
    return errors::Newf("recognized charset %s is not supported", errors::Safe(std::string(iana)));
  }

  // Decode to UTF-16, then to UTF-8; unmappable bytes become U+FFFD.
  std::u16string utf16(bytes.size() * 2 + 16, u'\0');
  UErrorCode dec = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(utf16.data()),
                            static_cast<int32_t>(utf16.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &dec);
  if (dec == U_BUFFER_OVERFLOW_ERROR) {
    utf16.assign(static_cast<size_t>(n) + 1, u'\0');
    dec = U_ZERO_ERROR;
    n = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(utf16.data()),
                      static_cast<int32_t>(utf16.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &dec);
  }
  if (U_FAILURE(dec)) return IcuError("decoding", dec);
  utf16.resize(static_cast<size_t>(n));

  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t r = utf16[i];
    if (r >= 0xD800 && r < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      r = 0x10000 + ((r - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    utf8::AppendRune(out, r);
  }
  if (!utf8::Valid(out)) return New("file is not valid utf8 and not able to decode");
  return out;
}

std::string_view TrimUTF8BOM(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

Result<std::string> BytesToUTF8NoBom(std::string_view bytes) {
  HOV_ASSIGN_OR_RETURN(std::string text, GetUTF8Encoding(bytes));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

Result<std::string> VerifiedUTF8(std::string_view bytes) {
  if (!utf8::Valid(bytes)) return New("bytes are not valid utf8");
  return std::string(bytes);
}

std::string ToValidUTF8StringWithReplacement(std::string_view s) {
  if (utf8::Valid(s)) return std::string(s);
  return utf8::ToValid(s, kReplacement);
}

std::string ToValidUTF8WithReplacement(std::string_view bytes) {
  return ToValidUTF8StringWithReplacement(bytes);
}

}  // namespace hov::utils
