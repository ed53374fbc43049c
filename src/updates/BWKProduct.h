#pragma once

// The product's display name.
namespace BWKProduct {

inline constexpr const char* name = "parVELA";

} // namespace BWKProduct
