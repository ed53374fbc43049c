#pragma once

// The product's display name: the application and window titles, the product card, the update
// panels, and the name of the program's data folder.
namespace BWKProduct {

inline constexpr const char* name = "parVELA";

} // namespace BWKProduct
