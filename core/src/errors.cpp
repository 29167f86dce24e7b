/*
 * Turns a platform error into an IoError carrying its system message and an access-denied flag.
 */
#include "tandrel/errors.hpp"

namespace tandrel {

IoError io_error(const platform::Error& error) {
  return IoError{error.code, platform::system_message(error.code),
                 platform::classify_error(error) == platform::ErrorClass::AccessDenied};
}

}  // namespace tandrel
