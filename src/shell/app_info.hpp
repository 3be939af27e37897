#pragma once

namespace trelvan::shell {

inline constexpr const char* kAppName = "Trelvan";
// The running version; the version check compares the published one with it as text.
inline constexpr const char* kVersion = "1.3.4";

}  // namespace trelvan::shell
