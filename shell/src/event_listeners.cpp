#include "event_listeners.hpp"

#include <algorithm>

namespace tandrel::shell {

std::uint32_t EventListeners::listen(std::string_view window, std::string_view event, std::uint32_t handler) {
  const std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::string(window), std::string(event), handler});
  return id;
}

bool EventListeners::unlisten(std::string_view window, std::string_view event, std::uint32_t id) {
  return std::erase_if(listeners_, [&](const EventListener& l) {
           return l.id == id && l.window == window && l.event == event;
         }) > 0;
}

void EventListeners::clear_window(std::string_view window) {
  std::erase_if(listeners_, [&](const EventListener& l) { return l.window == window; });
}

std::vector<EventListener> EventListeners::of_event(std::string_view event) const {
  std::vector<EventListener> found;
  std::ranges::copy_if(listeners_, std::back_inserter(found), [&](const EventListener& l) { return l.event == event; });
  return found;
}

}  // namespace tandrel::shell
