#pragma once

// The product's display name and the key of its interface-language setting.
namespace BWKProduct {

inline constexpr const char* name = "parVELA";
inline constexpr const char* languageKey = "appLanguage";

} // namespace BWKProduct
