#pragma once

#include <array>

namespace velk {

/// Which language plugin handles an exercise. The order of the values is
/// shared by `PluginInstance`; detection asks in `kDetectionOrder`.
enum class PluginKind {
  CSharp,
  Make,
  Maven,
  NoTests,
  Python3,
  R,
  Ant,
};

/// The order in which both detections ask the plugins; the first yes wins.
/// No-Tests comes first so that its setting overrules any language files.
inline constexpr std::array<PluginKind, 7> kDetectionOrder = {
    PluginKind::NoTests, PluginKind::CSharp, PluginKind::Make, PluginKind::Python3,
    PluginKind::R,       PluginKind::Maven,  PluginKind::Ant,
};

}  // namespace velk
