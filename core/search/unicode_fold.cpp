#include "core/search/unicode_fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace tavo::search {
namespace {

CharClass compute_class(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_isUWhiteSpace(u)) return CharClass::kWhite;
  const std::uint32_t mask = U_GET_GC_MASK(u);
  if (mask & U_GC_LL_MASK) return CharClass::kLower;
  if (mask & (U_GC_LU_MASK | U_GC_LT_MASK)) return CharClass::kUpper;
  if (mask & (U_GC_LM_MASK | U_GC_LO_MASK | U_GC_M_MASK)) return CharClass::kLetter;
  if (mask & U_GC_N_MASK) return CharClass::kNumber;
  return CharClass::kNonWord;
}

char32_t compute_strip(const icu::Normalizer2* nfd, char32_t c) {
  if (nfd == nullptr) return c;
  icu::UnicodeString decomposition;
  if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition)) return c;
  const UChar32 base = decomposition.char32At(0);
  for (int32_t i = decomposition.moveIndex32(0, 1); i < decomposition.length();
       i = decomposition.moveIndex32(i, 1)) {
    if ((U_GET_GC_MASK(decomposition.char32At(i)) & U_GC_M_MASK) == 0) return c;
  }
  return static_cast<char32_t>(base);
}

const icu::Normalizer2* nfd_instance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? nfd : nullptr;
}

// One entry per BMP code point. Surrogates map to themselves (they never
// reach here from decoded UTF-8).
struct BmpTable {
  std::unique_ptr<char16_t[]> lower{new char16_t[0x10000]};
  std::unique_ptr<char16_t[]> strip{new char16_t[0x10000]};
  std::unique_ptr<CharClass[]> cls{new CharClass[0x10000]};

  BmpTable() {
    const icu::Normalizer2* nfd = nfd_instance();
    for (char32_t c = 0; c < 0x10000; ++c) {
      const auto l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
      const char32_t s = compute_strip(nfd, c);
      lower[c] = static_cast<char16_t>(l < 0x10000 ? l : c);
      strip[c] = static_cast<char16_t>(s < 0x10000 ? s : c);
      cls[c] = compute_class(c);
    }
  }
};

const BmpTable& table() {
  static const BmpTable t;
  return t;
}

}  // namespace

char32_t fold_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c < 0x10000) return table().lower[c];
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t strip_diacritic(char32_t c) {
  if (c < 0x80) return c;
  if (c < 0x10000) return table().strip[c];
  static const icu::Normalizer2* nfd = nfd_instance();
  return compute_strip(nfd, c);
}

CharClass unicode_class(char32_t c) {
  if (c < 0x10000) return table().cls[c];
  return compute_class(c);
}

}  // namespace tavo::search
