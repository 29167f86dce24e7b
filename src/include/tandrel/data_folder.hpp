// Where the database lives.
#pragma once

#include <filesystem>

namespace tandrel {

// The user's roaming application-data folder joined with APP_IDENTIFIER; when the system names
// none, the temporary folder joined with "tandrel". Not created here.
std::filesystem::path data_folder();

}  // namespace tandrel
