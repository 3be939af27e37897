#pragma once

// Key codes of the window shell. They are the window system layer's own numbers, so the shell can hand key
// events to the toolkit unchanged and tests can press the same keys without a window.
namespace trelvan::kit::key {

inline constexpr int Space = 32;
inline constexpr int Minus = 45;
inline constexpr int Num0 = 48;
inline constexpr int Num1 = 49;
inline constexpr int Equal = 61;
inline constexpr int A = 65;
inline constexpr int C = 67;
inline constexpr int F = 70;
inline constexpr int O = 79;
inline constexpr int V = 86;
inline constexpr int W = 87;
inline constexpr int X = 88;
inline constexpr int Y = 89;
inline constexpr int Z = 90;
inline constexpr int Escape = 256;
inline constexpr int Enter = 257;
inline constexpr int Tab = 258;
inline constexpr int Backspace = 259;
inline constexpr int Insert = 260;
inline constexpr int Delete = 261;
inline constexpr int Right = 262;
inline constexpr int Left = 263;
inline constexpr int Down = 264;
inline constexpr int Up = 265;
inline constexpr int PageUp = 266;
inline constexpr int PageDown = 267;
inline constexpr int Home = 268;
inline constexpr int End = 269;
inline constexpr int KpSubtract = 333;
inline constexpr int KpAdd = 334;
inline constexpr int KpEnter = 335;

}  // namespace trelvan::kit::key
