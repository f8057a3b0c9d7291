#pragma once

#include <variant>

#include "framework/plugin/exercise_plugin.h"
#include "plugins/csharp/csharp_plugin.h"
#include "plugins/java/ant_plugin.h"
#include "plugins/java/maven_plugin.h"
#include "plugins/make/make_plugin.h"
#include "plugins/notests/no_tests_plugin.h"
#include "plugins/plugin_kind.h"
#include "plugins/python3/python3_plugin.h"
#include "plugins/r/r_plugin.h"

namespace velk {

/// A plugin constructed for a test run, one alternative per `PluginKind` in
/// the kinds' order. Owned by the caller; releasing an Ant or Maven
/// instance releases what its plugin started.
class PluginInstance {
 public:
  using Plugins = std::variant<CSharpPlugin, MakePlugin, MavenPlugin, NoTestsPlugin, Python3Plugin,
                               RPlugin, AntPlugin>;

  explicit PluginInstance(Plugins plugin) : plugin_(std::move(plugin)) {}

  [[nodiscard]] PluginKind kind() const { return static_cast<PluginKind>(plugin_.index()); }
  [[nodiscard]] ExercisePlugin& plugin() {
    return std::visit([](auto& p) -> ExercisePlugin& { return p; }, plugin_);
  }
  [[nodiscard]] const Plugins& plugins() const { return plugin_; }

 private:
  Plugins plugin_;
};

static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(PluginKind::NoTests),
                                                        PluginInstance::Plugins>,
                             NoTestsPlugin> &&
                  std::is_same_v<std::variant_alternative_t<static_cast<size_t>(PluginKind::Ant),
                                                            PluginInstance::Plugins>,
                                 AntPlugin>,
              "the alternatives follow the order of PluginKind");

}  // namespace velk
