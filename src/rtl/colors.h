#pragma once
// The colour the windows and the image views are painted in: the system's button face. One palette
// role, so that a blank view matches the form around it under every theme.

#include <QPalette>

namespace rtl {
inline constexpr QPalette::ColorRole clBtnFace = QPalette::Button;
} // namespace rtl
