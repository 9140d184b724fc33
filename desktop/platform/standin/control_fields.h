#pragma once
// Readers of the fields of a control-channel message, shared by the files
// that register the stand-in's control operations. A field of another kind
// reads as absent; the operation decides what absence means.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavo::control {

inline std::unexpected<std::string> refuse(std::string why) { return std::unexpected(std::move(why)); }

inline std::optional<std::string> text_field(const nlohmann::ordered_json& m, std::string_view key) {
  const auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline std::optional<bool> bool_field(const nlohmann::ordered_json& m, std::string_view key) {
  const auto it = m.find(key);
  if (it == m.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

inline std::optional<double> number_field(const nlohmann::ordered_json& m, std::string_view key) {
  const auto it = m.find(key);
  if (it == m.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace tavo::control
