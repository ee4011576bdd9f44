// What assistive technology sees of the skinned windows: each window as a window (or the
// notification or alert it says it is, Skin_Window::Accessible_Role_Set), its picture
// buttons as buttons named by their captions with a press action, its drawn progress bars as
// progress bars with their value.
#pragma once

namespace quelta {

// Qt keeps one list of such descriptions for the process; a second call adds nothing.
void Skin_Accessibility_Install();

}  // namespace quelta
