#pragma once

// The product's fixed facts.
namespace appinfo {
inline constexpr const char* kProductName = "Dorvanquill Handset Courier"; // translated in context QObject
inline constexpr const char* kVersion = "3.1.17";
inline constexpr int kBuildNumber = 17;
} // namespace appinfo
