#pragma once

// The screen's mouse pointer as the design numbers it: 0 the default pointer, 11 the hourglass.
// Setting it replaces any pointer set before; reading it gives the last value set.
namespace ui::MousePointer {

inline constexpr int Default = 0;
inline constexpr int Hourglass = 11;

int get();
void set(int pointer);

} // namespace ui::MousePointer
