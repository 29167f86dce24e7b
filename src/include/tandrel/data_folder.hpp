// Where the database lives.
#pragma once

#include <filesystem>

#include "tandrel/errors.hpp"

namespace tandrel {

// The user's roaming application-data folder joined with APP_IDENTIFIER; when the system names
// none, the temporary folder joined with "tandrel". Not created here.
std::filesystem::path data_folder();

// Creates the data folder and gives it. The temporary folder is shared with other users, so a
// data folder there is created private (only the current user has access), and one that exists
// is refused unless it is a real folder of the current user that no one else has access to.
Result<std::filesystem::path> create_data_folder();

}  // namespace tandrel
