// Sets or clears environment variables for one test and puts the old values back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::testing {

// Sets the variable in the process environment that the program reads; nullopt removes it.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);
// The variable's value as that environment holds it; nullopt when unset.
std::optional<std::string> environment_variable(const std::string& name);

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

  // nullopt unsets the variable.
  ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, environment_variable(name));
    apply(name, value);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) { return set(name, std::nullopt); }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    set_environment_variable(name, value);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tandrel::testing
