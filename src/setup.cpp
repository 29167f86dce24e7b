#include "platform/platform.hpp"
#include "tandrel/app.hpp"
#include "tandrel/data_folder.hpp"
#include "tandrel/product.hpp"

namespace tandrel {

std::filesystem::path data_folder() {
  if (auto roaming = platform::roaming_app_data_folder()) return *roaming / platform::path_from_text(APP_IDENTIFIER);
  return platform::temporary_folder() / "tandrel";
}

Result<std::unique_ptr<AppState>> setup_app() {
  const auto folder = data_folder();
  if (auto made = platform::create_directories(folder); !made) return std::unexpected(made.error());
  auto state = std::make_unique<AppState>();
  state->db_path = folder / DATABASE_FILE_NAME;
  return state;
}

}  // namespace tandrel
