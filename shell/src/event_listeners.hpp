// The page listeners of native events, per window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::shell {

struct EventListener {
  std::uint32_t id = 0;       // the listener id the page got back
  std::string window;         // the label of the window whose page listens
  std::string event;
  std::uint32_t handler = 0;  // the page callback to run with each delivery
};

class EventListeners {
 public:
  // A new listener; ids are unique for the life of the process.
  std::uint32_t listen(std::string_view window, std::string_view event, std::uint32_t handler);
  // Removes the window's listener `id` of `event`; false when there is none.
  bool unlisten(std::string_view window, std::string_view event, std::uint32_t id);
  // Forgets every listener of the window (its page went away).
  void clear_window(std::string_view window);
  // The listeners of `event` in every window, in the order they listened.
  std::vector<EventListener> of_event(std::string_view event) const;

 private:
  std::vector<EventListener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace tandrel::shell
